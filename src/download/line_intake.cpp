#include "download/line_intake.h"

#include "download/data_line.h"

namespace quarnel {

LineIntake TakeDataLine(std::string_view line, BlockAssembly& block, bool takeDamaged) {
  const DataLine d = ParseDataLine(line);
  LineIntake out;
  out.checksumFailed = d.status == DataLine::Status::BadChecksum;
  out.address = d.address;
  out.bytes = static_cast<uint32_t>(d.hex.size() / 2);
  out.erased = d.erased;
  if (out.checksumFailed) {
    if (!takeDamaged || d.hex.empty() || d.hex.size() % 2 != 0) {
      out.kind = LineIntake::Kind::Damaged;
      return out;
    }
  } else if (d.status != DataLine::Status::Good) {
    out.kind = LineIntake::Kind::NoAddress;
    return out;
  }
  out.kind = block.Add(d.address, d.hex) ? LineIntake::Kind::Placed : LineIntake::Kind::Outside;
  return out;
}

}  // namespace quarnel
