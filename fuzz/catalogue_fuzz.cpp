// The GPS model catalogue's readers on arbitrary text: row fields, model rows, the sizes group of
// a layout description, and a [GPS_Data] section of "key=row" lines merged with the defaults.
// Aborts when a reader breaks one of its promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/gps_models.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Blank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarnel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  for (const std::string& f : SplitRowFields(text)) {
    Check(f.empty() || (!Blank(f.front()) && !Blank(f.back())));
  }
  const GpsModel m = ParseGpsModel(text);
  Check(m.logFormatMask != 0 && m.epoSegments != 0);
  Check(m.layout.empty() || m.layout.front() == '|');
  const int32_t entries = LayoutEntriesPerBlock(text);
  Check(entries >= 32 && entries <= 128);
  (void)IsOldM241Plus(text);
  (void)FlashSize(text, FlashIdLists{"C22016C2", std::string(text), "", "", ""});

  // The same bytes as a section: one "key=row" pair a line.
  std::vector<CatalogueRow> section;
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = text.substr(pos, end - pos);
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos) {
      section.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    pos = end + 1;
  }
  GpsModelCatalogue c;
  c.LoadCatalogue(section);
  const auto& rows = c.CatalogueRows();
  for (size_t i = 1; i < rows.size(); ++i) Check(!ModelKeyLess(rows[i].first, rows[i - 1].first));
  for (const auto& [key, row] : DefaultGpsModelRows()) Check(c.HasRow(key));
  for (const auto& [key, row] : section) {
    const std::string found = c.FindModelKey(key, row.substr(0, 8));
    Check(found.empty() || c.HasRow(found));
    (void)ParseGpsModel(row);
  }
  return 0;
}
