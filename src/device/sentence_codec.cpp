#include "device/sentence_codec.h"

#include <charconv>

#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

uint8_t XorBytes(std::string_view text) {
  uint8_t sum = 0;
  for (char c : text) sum ^= static_cast<uint8_t>(c);
  return sum;
}

}  // namespace

std::string_view TrimControl(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && static_cast<uint8_t>(text[b]) <= 32) ++b;
  while (e > b && static_cast<uint8_t>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

std::string NmeaChecksum(std::string_view body) {
  const uint8_t sum = body.size() > 1 ? XorBytes(body.substr(1)) : 0;
  return {kHexDigits[sum >> 4], kHexDigits[sum & 0x0F]};
}

std::string FrameSentence(std::string_view body) {
  std::string out;
  out.reserve(body.size() + 5);
  out.append(body);
  out.push_back('*');
  out.append(NmeaChecksum(body));
  out.append("\r\n");
  return out;
}

bool VerifySentence(std::string_view line) {
  line = TrimControl(line);
  const size_t star = line.find('*');
  if (star == std::string_view::npos) return true;
  const uint8_t sum = star > 1 ? XorBytes(line.substr(1, star - 1)) : 0;
  const int32_t given = HexValue(line.substr(star + 1, 2));
  return given == sum;
}

int SplitFields(std::string_view sentence, FieldArray& fields) {
  for (auto& s : fields.slot) s.clear();
  if (sentence.empty()) return 1;
  int n = 1;
  std::string_view rest = sentence;
  while (n < FieldArray::kSlots) {
    const size_t comma = rest.find(',');
    if (comma == std::string_view::npos) break;
    fields[n++] = std::string(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
  const size_t star = rest.find('*');
  fields[n] = std::string(star == std::string_view::npos ? rest : rest.substr(0, star));
  return n;
}

int32_t IntValue(std::string_view text) {
  text = TrimControl(text);
  if (text.empty()) return 0;
  if (text.front() == '+') {
    // One sign only: "+-5" is not a number.
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return 0;
  }
  int32_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (ec != std::errc() || p != text.data() + text.size()) return 0;
  return v;
}

int32_t HexValue(std::string_view text) {
  text = TrimControl(text);
  if (text.empty()) return 0;
  // Leading zeros are not significant; more than eight significant digits do not fit.
  size_t first = 0;
  while (first + 1 < text.size() && text[first] == '0') ++first;
  const std::string_view digits = text.substr(first);
  if (digits.size() > 8) return 0;
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
  if (ec != std::errc() || p != digits.data() + digits.size()) return 0;
  return static_cast<int32_t>(v);
}

double FloatValue(std::string_view text) {
  text = TrimControl(text);
  if (text.empty()) return 0.0;
  double v = 0.0;
  return ParseDouble(text, v) ? v : 0.0;
}

}  // namespace quarnel
