/*
 * Turns the bytes of a profile file into a list of UTF-8 text lines and back. DecodeProfileText
 * picks the encoding from the byte-order mark and Parse splits the text into lines; ToBytes joins
 * the lines with CR LF and EncodeUtf16Le writes them behind an FF FE mark. Every lookup first
 * finds a section as a Span of line indexes with FindSection, then a key inside it with FindKey.
 * Reads and writes therefore work on lines_ directly, and lines they do not touch keep their text
 * and order. Writes and deletions set modified_, and only a successful UpdateFile or a Reload
 * clears it.
 */
#include "app/ini_file.h"

#include <charconv>
#include <cstring>
#include <system_error>

#include "platform/locale.h"
#include "platform/paths.h"

namespace quarnel {

namespace {

// U+FFFD, the Unicode replacement character, is written for code points that UTF-8 cannot carry.
constexpr uint32_t kReplacement = 0xFFFD;

// Appends one code point as 1 to 4 UTF-8 bytes; for example U+00E9 gives C3 A9 and U+1F600 gives
// F0 9F 98 80.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp == 0) return;  // a NUL in a damaged file carries no text
  // Values past U+10FFFF and the surrogate range D800-DFFF have no UTF-8 form, so they are
  // replaced rather than encoded.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; a byte that does not start a valid sequence is
// taken as a Latin-1 character on its own. Advances i.
uint32_t NextCodePoint(std::string_view text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // len stays 0 for a continuation byte (80-BF) or for F8-FF, which sends the byte straight to the
  // Latin-1 fallback.
  size_t len = 0;
  uint32_t cp = 0;
  uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  }
  // A sequence cut off by the end of the text is never read past the end; its lead byte falls back
  // to Latin-1.
  if (len != 0 && i + len <= text.size()) {
    bool ok = true;
    // Stops at the first byte that is not 10xxxxxx; the bits that byte shifted into cp are
    // discarded because ok is then false.
    for (size_t k = 1; k < len && ok; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    // min rejects overlong forms: C0 80 would decode to 0, below 0x80, so it becomes the two
    // Latin-1 characters U+00C0 and U+0080.
    if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
      i += len;
      return cp;
    }
  }
  // Only one byte is consumed here, so each following byte gets its own chance to start a valid
  // sequence.
  ++i;
  return b0;  // Latin-1
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() / 2 + 16);
  const size_t units = bytes.size() / 2;  // an odd last byte of a truncated file is dropped
  // Builds unit k from its two bytes in the byte order that the mark chose.
  auto unit = [&](size_t k) -> uint32_t {
    const auto a = static_cast<unsigned char>(bytes[2 * k]);
    const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (size_t k = 0; k < units; ++k) {
    const uint32_t u = unit(k);
    // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600. A high surrogate in the last unit has nothing to pair with.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      const uint32_t low = unit(k + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++k;
        continue;
      }
    }
    AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case is ignored for ASCII letters only; bytes of UTF-8 sequences must match exactly, so
// non-ASCII letters in another case count as different names.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// The section name of a header line, or false when the line is not a header.
bool HeaderName(std::string_view line, std::string_view& name) {
  // Blanks before '[' are allowed. Text after ']' is ignored, and a header without ']' takes the
  // rest of the line, so "[ Main " names section Main.
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  line.remove_prefix(1);
  const size_t close = line.find(']');
  name = Trim(close == std::string_view::npos ? line : line.substr(0, close));
  return true;
}

// Key and raw value of a "key=value" line, or false.
bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
  // The first '=' splits the line, so url=a=b has key url and value a=b. A line whose trimmed key
  // is empty, such as =x, is not a key line; any other line holding '=' counts, whatever its first
  // character.
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  if (key.empty()) return false;
  value = Trim(line.substr(eq + 1));
  return true;
}

std::string Unquote(std::string_view value) {
  // Only one pair is removed, and only when both ends hold the same quote: 'a' gives a, while 'a"
  // is kept whole.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// A whole integer text: optional sign, then decimal digits or "$"/"0x" and hexadecimal digits.
// Hexadecimal values of up to 32 bits are taken as a signed 32-bit pattern.
bool ParseProfileInt(std::string_view text, int32_t& value) {
  if (text.empty()) return false;
  bool negative = false;
  // Only one sign is taken; with a second one, as in +-5, from_chars fails because it reads an
  // unsigned value.
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // from_chars takes no prefix, so $ or 0x is removed here. The text 0x alone is not taken as a
  // prefix and later fails as decimal 0 followed by x.
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // Trailing text, such as 12a in decimal, or a magnitude too large for 64 bits, rejects the whole
  // value.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  int64_t signedValue = 0;
  if (base == 16) {
    // Hexadecimal keeps the 32-bit pattern: 0xFFFFFFFF reads as -1 and $80000000 as INT32_MIN.
    if (magnitude > 0xFFFFFFFFull) return false;
    signedValue = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
  } else {
    // 0x80000000 is allowed so that -2147483648 can reach INT32_MIN; 2147483648 without a sign
    // then fails the range check below.
    if (magnitude > 0x80000000ull) return false;
    signedValue = static_cast<int64_t>(magnitude);
  }
  if (negative) signedValue = -signedValue;
  // Also rejects a negated hexadecimal minimum: -0x80000000 becomes +2147483648.
  if (signedValue < INT32_MIN || signedValue > INT32_MAX) return false;
  value = static_cast<int32_t>(signedValue);
  return true;
}

// The text stored for a value: on one line, and in double quotes when reading it back would
// otherwise lose something (blanks at either end, or quotes around the whole value).
std::string StoredValue(std::string_view value) {
  // Unquote removes one pair of quotes on reading, so the extra pair added here brings back the
  // written text: "x" with its quotes is stored as ""x"", and " a" keeps its leading blank.
  std::string out(value);
  for (char& c : out) {
    // A CR or LF would end the stored line in Parse and turn the rest of the value into a line of
    // its own.
    if (c == '\r' || c == '\n') c = ' ';
  }
  const bool padded = !out.empty() && (IsBlank(out.front()) || IsBlank(out.back()));
  const bool quoted =
      out.size() >= 2 && (out.front() == '"' || out.front() == '\'') && out.back() == out.front();
  // Only double quotes are added. Quotes inside the value are left alone because Unquote looks
  // only at the two ends.
  if (padded || quoted) out = '"' + out + '"';
  return out;
}

}  // namespace

std::string DecodeProfileText(std::string_view bytes) {
  // Without FF FE or FE FF the bytes are read as UTF-8 mixed with Latin-1, and an EF BB BF mark,
  // if present, is skipped.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    return DecodeUtf16(bytes.substr(2), false);
  }
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF) {
    return DecodeUtf16(bytes.substr(2), true);
  }
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0) {
    bytes.remove_prefix(3);
  }
  std::string out;
  out.reserve(bytes.size());
  // NextCodePoint advances i by at least one byte each time, so the loop ends; AppendUtf8 drops
  // NULs.
  for (size_t i = 0; i < bytes.size();) AppendUtf8(out, NextCodePoint(bytes, i));
  return out;
}

// NextCodePoint never yields a surrogate, so a code point below 0x10000 is one unit; above that,
// U+1F600 becomes D83D then DE00.
std::string EncodeUtf16Le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  auto put = [&out](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t cp = NextCodePoint(utf8, i);
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

// A path that cannot be read still gives an empty, usable profile, and UpdateFile can then create
// the file.
IniFile::IniFile(std::string path) : path_(std::move(path)) {
  Reload();
}

// path_ stays empty, so Reload and UpdateFile return false for this profile.
IniFile IniFile::FromBytes(std::string_view bytes) {
  IniFile ini;
  ini.Parse(bytes);
  return ini;
}

bool IniFile::CreateEmpty(const std::string& path) {
  // Only the mark is written; parsing these two bytes yields no lines.
  return WriteFileAtomic(path, "\xFF\xFE", kFileMode);
}

bool IniFile::Reload() {
  std::string bytes;
  // When reading fails, parsing empty text clears lines_, which also discards unsaved writes.
  const bool ok = !path_.empty() && ReadFileBytes(path_, bytes);
  Parse(ok ? bytes : std::string());
  modified_ = false;
  return ok;
}

void IniFile::Parse(std::string_view bytes) {
  // Lines are stored without their line ends; ToBytes adds CR LF back to each one.
  lines_.clear();
  const std::string text = DecodeProfileText(bytes);
  size_t start = 0;
  // A final line end adds no empty line, because the loop stops once start reaches the end; empty
  // text gives no lines at all.
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines_.push_back(text.substr(start));
      break;
    }
    lines_.push_back(text.substr(start, end - start));
    start = end + 1;
    // Only a CR directly followed by LF counts as one break, so a, CR, CR, b gives a, an empty
    // line, and b.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

std::string IniFile::ToBytes() const {
  std::string text;
  for (const std::string& line : lines_) {
    // Every line gets CR LF, the last one included, so a file read without a final line end gains
    // one when it is stored.
    text += line;
    text += "\r\n";
  }
  return "\xFF\xFE" + EncodeUtf16Le(text);
}

bool IniFile::UpdateFile() {
  if (path_.empty()) return false;
  // modified_ stays set when the write fails, so the profile still reports unsaved changes.
  if (!WriteFileAtomic(path_, ToBytes(), kFileMode)) return false;
  modified_ = false;
  return true;
}

bool IniFile::FindSection(std::string_view section, Span& span) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name;
    // The first header whose trimmed name matches wins, so later sections of the same name are
    // never found.
    if (!HeaderName(lines_[i], name) || !SameName(name, Trim(section))) continue;
    span.header = i;
    // The span runs up to the next header line or the end of the file, so blank and other lines
    // after the last key belong to it.
    span.end = i + 1;
    std::string_view other;
    while (span.end < lines_.size() && !HeaderName(lines_[span.end], other)) ++span.end;
    return true;
  }
  return false;
}

size_t IniFile::FindKey(const Span& span, std::string_view key) const {
  key = Trim(key);
  // Starts after the header, and the first key line of the name wins, as in ReadSectionValues.
  for (size_t i = span.header + 1; i < span.end; ++i) {
    std::string_view k, v;
    if (KeyLine(lines_[i], k, v) && SameName(k, key)) return i;
  }
  return std::string::npos;
}

bool IniFile::SectionExists(std::string_view section) const {
  Span span{};
  return FindSection(section, span);
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  Span span{};
  return FindSection(section, span) && FindKey(span, key) != std::string::npos;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  Span span{};
  if (!FindSection(section, span)) return std::string(fallback);
  const size_t i = FindKey(span, key);
  if (i == std::string::npos) return std::string(fallback);
  std::string_view k, v;
  // KeyLine cannot fail here, because FindKey accepted this same line.
  KeyLine(lines_[i], k, v);
  return Unquote(v);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                             int32_t fallback) const {
  // A missing key gives the fallback, and so does a present value that does not parse, including
  // an empty one.
  if (!ValueExists(section, key)) return fallback;
  int32_t value = 0;
  // Trim runs again after Unquote, so a quoted " 5 " reads as 5.
  return ParseProfileInt(Trim(ReadString(section, key, "")), value) ? value : fallback;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  // Any non-zero integer is true; text that is not an integer, such as true or yes, gives the
  // fallback.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double fallback) const {
  if (!ValueExists(section, key)) return fallback;
  const std::string text = ReadString(section, key, "");
  double value = 0;
  return ParseDouble(Trim(text), value) ? value : fallback;
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const std::string& line : lines_) {
    std::string_view name;
    // Every header is listed, so a name that appears twice is listed twice, even though reads only
    // see the first section.
    if (HeaderName(line, name)) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  for (auto& [key, value] : ReadSectionValues(section)) keys.push_back(std::move(key));
  return keys;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  Span span{};
  if (!FindSection(section, span)) return out;
  for (size_t i = span.header + 1; i < span.end; ++i) {
    std::string_view k, v;
    if (!KeyLine(lines_[i], k, v)) continue;
    bool seen = false;
    // Keeps the first of equal names, so the result agrees with ReadString; the check runs over
    // all earlier keys, so the cost grows with the square of the key count.
    for (const auto& kv : out) seen = seen || SameName(kv.first, k);
    if (!seen) out.emplace_back(std::string(k), Unquote(v));
  }
  return out;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // The key keeps the caller's spelling, so overwriting an existing line also replaces the stored
  // letter case of its name.
  const std::string line = std::string(Trim(key)) + "=" + StoredValue(value);
  // This is set before any lookup, so even writing an unchanged value marks the profile as
  // modified.
  modified_ = true;
  Span span{};
  if (!FindSection(section, span)) {
    // A new section goes at the very end of the file, with no blank line before it.
    lines_.push_back("[" + std::string(Trim(section)) + "]");
    lines_.push_back(line);
    return;
  }
  const size_t i = FindKey(span, key);
  if (i != std::string::npos) {
    lines_[i] = line;
    return;
  }
  // After the last non-blank line of the section, so blank lines between sections stay.
  size_t at = span.end;
  while (at > span.header + 1 && Trim(lines_[at - 1]).empty()) --at;
  // With [a] at index 3, a=1 at 4, a blank line at 5 and [b] at 6, at moves from 6 to 5, so the
  // new line goes in before the blank line.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  // to_chars without a format gives the shortest text that reads back as the same value; if it
  // fails, 0 is stored.
  WriteString(section, key, ec == std::errc() ? std::string_view(buf, end - buf) : "0");
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Span span{};
  if (!FindSection(section, span)) return;
  const size_t i = FindKey(span, key);
  if (i == std::string::npos) return;
  // Only the first key of that name is removed, so a later duplicate becomes visible afterwards.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
  // This is set only when a line was actually removed, unlike WriteString.
  modified_ = true;
}

void IniFile::EraseSection(std::string_view section) {
  Span span{};
  if (!FindSection(section, span)) return;
  // Removes the first section of that name, from its header up to the next header, including any
  // blank or other non-key lines in it.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(span.header),
               lines_.begin() + static_cast<std::ptrdiff_t>(span.end));
  modified_ = true;
}

}  // namespace quarnel
