/*
 * Formats and parses numbers and dates with fixed ASCII rules, and reads the language and short
 * date format from the environment. A number pattern is parsed once into a Conversion, which holds
 * the first conversion and the literal text around it. ConvertFloat or ConvertInt then produce the
 * digits, and Pad applies sign, prefix and width. Date-time values are days since 1899-12-30 with
 * the time as a fraction. They pass through day counts since 1970-01-01 for the civil-calendar
 * helpers, and FormatDateTime walks runs of pattern letters over the decoded parts.
 */
#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace quarnel {

namespace {

// These helpers look only at plain ASCII letters and digits, so UTF-8 bytes pass unchanged and
// nothing depends on the C locale.
char ToLowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char ToUpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ---------------------------------------------------------------------------------------------
// Language

// A locale name is Japanese when its language part is "ja" ("ja", "ja_JP.UTF-8", "ja_JP@...")
// or when it is the "japanese" alias some systems use.
bool IsJapaneseLocale(std::string_view name) {
  // Lower-casing first lets "JA_JP" and "Japanese" match; "japanese" is tested as a prefix, while
  // a name such as "jav" fails the separator check below.
  std::string lower;
  for (char c : name) lower += ToLowerAscii(c);
  if (lower.rfind("japanese", 0) == 0) return true;
  if (lower.size() < 2 || lower[0] != 'j' || lower[1] != 'a') return false;
  if (lower.size() == 2) return true;
  const char next = lower[2];
  return next == '_' || next == '.' || next == '@' || next == '-';
}

// ---------------------------------------------------------------------------------------------
// printf-style conversions

struct Conversion {
  // False when the pattern holds no conversion; all its text is then in before and after stays
  // empty.
  bool found = false;
  bool left = false;   // '-': pad on the right
  bool zero = false;   // '0': pad with zeros after the sign
  bool plus = false;   // '+': always a sign
  bool space = false;  // ' ': a blank in place of a plus sign
  bool alt = false;    // '#': "0x" before hexadecimal digits
  // Zero means no padding; ReadNumber keeps it below one million.
  int width = 0;
  int precision = -1;  // -1: not given
  char type = 0;       // conversion letter
  std::string before;  // text before the conversion, "%%" already reduced to "%"
  std::string after;   // text after it, likewise
};

// Copies text, turning "%%" into "%". Any further conversion is copied as it stands.
void AppendLiteral(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // After the first '%' of a pair is copied the second is skipped, so "%%%%" becomes "%%".
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
}

// Consumes every digit at i and advances i past them, but stops growing the value once it reaches
// 100000, so an overlong width or precision saturates at most at 999999 instead of overflowing
// int. No digits give 0 with i unchanged.
int ReadNumber(std::string_view text, size_t& i) {
  int n = 0;
  while (i < text.size() && IsDigit(text[i])) {
    if (n < 100000) n = n * 10 + (text[i] - '0');
    ++i;
  }
  return n;
}

// Only the first real conversion is parsed; everything after its letter, including any further
// conversion, goes to after as literal text.
Conversion ParsePattern(std::string_view pattern) {
  Conversion c;
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] != '%') {
      c.before += pattern[i++];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      c.before += '%';
      i += 2;
      continue;
    }
    // A conversion: flags, width, precision, length modifiers, letter.
    size_t j = i + 1;
    // Flags go into a fresh Conversion so that a pattern turning out not to be a conversion leaves
    // c untouched.
    Conversion spec;
    for (; j < pattern.size(); ++j) {
      const char f = pattern[j];
      if (f == '-') {
        spec.left = true;
      } else if (f == '0') {
        spec.zero = true;
      } else if (f == '+') {
        spec.plus = true;
      } else if (f == ' ') {
        spec.space = true;
      } else if (f == '#') {
        spec.alt = true;
      } else {
        break;
      }
    }
    // A missing width reads as 0 and a bare "." as precision 0, so "%.f" prints no decimals.
    spec.width = ReadNumber(pattern, j);
    if (j < pattern.size() && pattern[j] == '.') {
      ++j;
      spec.precision = ReadNumber(pattern, j);
    }
    // Length modifiers such as "ll" in "%lld" are skipped and have no effect on the conversion.
    while (j < pattern.size() &&
           (pattern[j] == 'l' || pattern[j] == 'h' || pattern[j] == 'L' || pattern[j] == 'j' ||
            pattern[j] == 'z' || pattern[j] == 't' || pattern[j] == 'q')) {
      ++j;
    }
    // A pattern ending in "%" or "%5", or a non-letter after the width, makes the rest from this
    // '%' literal: "50%" stays "50%".
    if (j >= pattern.size() || !IsAlpha(pattern[j])) {
      // Not a conversion after all: the rest is literal text.
      AppendLiteral(c.before, pattern.substr(i));
      return c;
    }
    spec.type = pattern[j];
    spec.found = true;
    spec.before = std::move(c.before);
    AppendLiteral(spec.after, pattern.substr(j + 1));
    return spec;
  }
  return c;
}

// Applies sign flags and width to converted digits. `body` holds the digits without sign;
// `prefix` is what goes between sign and digits ("0x" for '#').
std::string Pad(const Conversion& c, bool negative, std::string_view prefix, std::string body,
                bool zeroAllowed) {
  std::string sign;
  if (negative) {
    sign = "-";
  } else if (c.plus) {
    sign = "+";
  } else if (c.space) {
    sign = " ";
  }
  // len counts sign, prefix and digits; a width of 0, or one already reached, adds nothing.
  const size_t len = sign.size() + prefix.size() + body.size();
  const size_t width = static_cast<size_t>(c.width);
  if (len >= width) return sign + std::string(prefix) + body;
  const size_t fill = width - len;
  // Left alignment wins over zero padding.
  if (c.left) return sign + std::string(prefix) + body + std::string(fill, ' ');
  // Zeros go between prefix and digits: "%#06x" of 255 gives "0x00ff".
  if (c.zero && zeroAllowed) return sign + std::string(prefix) + std::string(fill, '0') + body;
  // Otherwise blanks go before the sign: "%+5d" of 7 gives "   +7".
  return std::string(fill, ' ') + sign + std::string(prefix) + body;
}

// Digits of a floating-point value in the given style, without sign; `negative` tells whether
// the value's sign bit was set (so -0.0 and values rounding to zero keep their "-" as printf
// does).
std::string FloatDigits(double value, std::chars_format style, int precision, bool& negative) {
  negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  // NaN and infinities skip to_chars; negative is already set, so minus infinity prints "-inf".
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return "inf";
  // The cap bounds the buffer: fixed notation of the largest double needs up to 309 integer digits
  // plus the point, which the 400 extra bytes cover.
  precision = std::min(precision, 1100);
  std::vector<char> buf(static_cast<size_t>(precision) + 400);
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, style, precision);
  // If to_chars still fails, "0" is printed.
  if (res.ec != std::errc()) return "0";
  return std::string(buf.data(), res.ptr);
}

std::string ConvertFloat(const Conversion& c, double value) {
  // No precision means 6, as in printf; 'f' and 'F' keep fixed notation.
  const int precision = c.precision < 0 ? 6 : c.precision;
  std::chars_format style = std::chars_format::fixed;
  const char lower = ToLowerAscii(c.type);
  if (lower == 'e') style = std::chars_format::scientific;
  if (lower == 'g') style = std::chars_format::general;
  bool negative = false;
  std::string body =
      FloatDigits(value, style, lower == 'g' && precision == 0 ? 1 : precision, negative);
  // Upper-case letters also turn "inf" and "nan" into "INF" and "NAN".
  if (c.type == 'E' || c.type == 'G' || c.type == 'F') {
    for (char& ch : body) ch = ToUpperAscii(ch);
  }
  // Zero padding applies only to finite values: "%05f" of infinity gives "  inf".
  const bool finite = std::isfinite(value);
  return Pad(c, negative, "", std::move(body), finite);
}

// Integer conversions. Hexadecimal shows a negative value that fits in 32 bits as its 32-bit
// two's-complement pattern (device fields are 32-bit registers), any other as 64 bits.
std::string ConvertInt(const Conversion& c, int64_t value) {
  const char lower = ToLowerAscii(c.type);
  bool negative = false;
  uint64_t magnitude = 0;
  int base = 10;
  std::string_view prefix;
  if (lower == 'x' || lower == 'o') {
    base = lower == 'x' ? 16 : 8;
    // Example: -1 with "%x" gives "ffffffff", while -2^40 lies outside 32 bits and gives
    // "ffffff0000000000".
    if (value < 0 && value >= std::numeric_limits<int32_t>::min()) {
      magnitude = static_cast<uint32_t>(static_cast<int32_t>(value));
    } else {
      magnitude = static_cast<uint64_t>(value);
    }
    // Zero gets no "0x" or "0" prefix, as in printf.
    if (c.alt && magnitude != 0) prefix = lower == 'x' ? (c.type == 'X' ? "0X" : "0x") : "0";
  } else if (lower == 'u') {
    // 'u' reads a negative value as 64-bit unsigned: -1 gives 18446744073709551615.
    magnitude = static_cast<uint64_t>(value);
  } else {
    negative = value < 0;
    // Negating in unsigned arithmetic keeps INT64_MIN from overflowing.
    magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  }
  char buf[72];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, base);
  std::string body(buf, res.ptr);
  if (c.type == 'X') {
    for (char& ch : body) ch = ToUpperAscii(ch);
  }
  if (c.precision >= 0) {
    // Precision is the least number of digits; precision 0 prints nothing for zero.
    if (c.precision == 0 && magnitude == 0) body.clear();
    if (body.size() < static_cast<size_t>(c.precision)) {
      body.insert(0, static_cast<size_t>(c.precision) - body.size(), '0');
    }
  }
  Conversion unsignedFlags = c;
  // Sign flags apply only to signed decimal, so "%+x" prints no "+".
  if (base != 10 || lower == 'u') unsignedFlags.plus = unsignedFlags.space = false;
  // A given precision turns zero padding off: "%05.2d" of 3 gives "   03".
  return Pad(unsignedFlags, negative, prefix, std::move(body), c.precision < 0);
}

bool IsFloatType(char type) {
  const char lower = ToLowerAscii(type);
  return lower == 'f' || lower == 'e' || lower == 'g';
}

bool IsIntType(char type) {
  const char lower = ToLowerAscii(type);
  return lower == 'd' || lower == 'i' || lower == 'u' || lower == 'x' || lower == 'o';
}

// NaN becomes 0, and values at or past plus or minus 2^63 clamp to the int64 limits, where a plain
// cast would be undefined; anything else truncates toward zero, 2.9 to 2 and -2.9 to -2.
int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// ---------------------------------------------------------------------------------------------
// Calendar (proleptic Gregorian)

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kDaysTo1970 = 25569;  // 1899-12-30 .. 1970-01-01

// Division rounding toward negative infinity, where / truncates: FloorDiv(-1, 12) is -1, not 0. b
// must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days from 1970-01-01 to y-m-d (m 1..12; d may run past the month and carries over).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is taken to start in March, so February and its leap day end the year.
  y -= m <= 2 ? 1 : 0;
  // An era is 400 years, always 146097 days; FloorDiv keeps yoe in 0..399 for years before 0 as
  // well.
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // Day of the year from March 1: (153 * month-from-March + 2) / 5 gives 0 for March, 31 for April
  // and 61 for May; a day past the month's end simply adds on.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era 4 and doe 135080 sum to exactly 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  // Undoes the offset of DaysFromCivil so the era arithmetic starts on March 1 again.
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Year of the era from the day of the era, corrected for the leap days of every 4th, 100th and
  // 400th year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // The month counted from March maps back to 1..12; January and February belong to the next year,
  // hence the +1 below.
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

bool IsLeapYear(int year) {
  // Gregorian rule: 2000 is a leap year, 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1..12, as it indexes kDays directly.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

// Writes at least `digits` digits; a minus sign goes before the zeros and is not counted: -5 with
// 2 gives "-05".
void AppendPadded(std::string& out, int64_t value, int digits) {
  char buf[24];
  const bool negative = value < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude);
  const size_t len = static_cast<size_t>(res.ptr - buf);
  if (negative) out += '-';
  if (len < static_cast<size_t>(digits)) out.append(static_cast<size_t>(digits) - len, '0');
  out.append(buf, len);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool DetectLanguageEnglish(const std::function<const char*(const char*)>& getenv) {
  // Only the first variable that is set and non-empty decides: LC_ALL=C with LANG=ja_JP.UTF-8
  // gives English. If none is set, the result is English.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    if (value != nullptr && *value != '\0') return !IsJapaneseLocale(value);
  }
  return true;
}

bool DetectLanguageEnglish() {
  return DetectLanguageEnglish([](const char* name) { return std::getenv(name); });
}

std::string FormatFloat(std::string_view pattern, double value) {
  const Conversion c = ParsePattern(pattern);
  std::string out = c.before;
  // A pattern with no conversion is copied as text; a conversion letter of neither numeric kind
  // adds nothing between before and after.
  if (c.found) {
    if (IsFloatType(c.type)) {
      out += ConvertFloat(c, value);
    } else if (IsIntType(c.type)) {
      // Integer conversions of a double truncate: "%d" of 2.9 gives "2".
      out += ConvertInt(c, TruncateToInt64(value));
    }
  }
  out += c.after;
  return out;
}

std::string FormatInt(std::string_view pattern, int64_t value) {
  const Conversion c = ParsePattern(pattern);
  std::string out = c.before;
  if (c.found) {
    if (IsIntType(c.type)) {
      out += ConvertInt(c, value);
    } else if (IsFloatType(c.type)) {
      // Float conversions of an integer go through double: "%.1f" of 3 gives "3.0".
      out += ConvertFloat(c, static_cast<double>(value));
    }
  }
  out += c.after;
  return out;
}

std::string FixedText(double value, int decimals) {
  Conversion c;
  c.type = 'f';
  // Negative decimals count as 0; width stays 0, so nothing is padded.
  c.precision = decimals < 0 ? 0 : decimals;
  return ConvertFloat(c, value);
}

bool ParseDouble(std::string_view text, double& value) {
  // Check the shape first: from_chars would also take "inf", "nan" and hexadecimal forms.
  size_t i = 0;
  const size_t n = text.size();
  // An optional sign, then digits with an optional fraction; ".5" and "5." pass because digits
  // counts both parts together.
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t mantissaStart = i;
  size_t digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  // A lone sign or "." has no digits and fails.
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++expDigits;
    // An exponent needs at least one digit: "1e" and "1e+" fail.
    if (expDigits == 0) return false;
  }
  if (i != n) return false;

  // The sign is applied by hand because from_chars rejects a leading '+'; negating keeps "-0" as
  // negative zero.
  const bool negative = text[0] == '-';
  const std::string_view number = text.substr(mantissaStart);
  double v = 0.0;
  auto res =
      std::from_chars(number.data(), number.data() + number.size(), v, std::chars_format::general);
  // An out-of-range value such as "1e999" makes from_chars report an error, so the call fails and
  // value is left unchanged.
  if (res.ec != std::errc() || res.ptr != number.data() + number.size()) return false;
  value = negative ? -v : v;
  return true;
}

bool ParseInt(std::string_view text, int64_t& value, int base) {
  // Bases outside 2..36 are refused before from_chars sees them.
  if (text.empty() || base < 2 || base > 36) return false;
  size_t start = 0;
  // from_chars takes '-' but not '+', so a leading '+' is stripped, and "+-5" is refused so that
  // only one sign is accepted.
  if (text[0] == '+') {
    start = 1;
    if (text.size() > 1 && text[1] == '-') return false;
  }
  const std::string_view number = text.substr(start);
  if (number.empty()) return false;
  int64_t v = 0;
  // Letters for bases above 10 may be in either case; values outside int64 fail and leave value
  // unchanged.
  auto res = std::from_chars(number.data(), number.data() + number.size(), v, base);
  if (res.ec != std::errc() || res.ptr != number.data() + number.size()) return false;
  value = v;
  return true;
}

DateTimeParts DecodeDateTime(double dateTime) {
  DateTimeParts p;
  // Non-finite values and magnitudes over 1e9 days give the default parts, 1899-12-30
  // 00:00:00.000.
  if (!std::isfinite(dateTime) || std::fabs(dateTime) > 1e9) return p;
  int64_t days = 0;
  int64_t ms = 0;
  if (dateTime >= 0) {
    // Round the whole value to the millisecond first so that 12:00:00.000 stored as a value
    // just below it does not come out as 11:59:59.999.
    const int64_t total = std::llround(dateTime * static_cast<double>(kMsPerDay));
    // 0.5 rounds to 43200000 ms: day 0, 12:00.
    days = total / kMsPerDay;
    ms = total % kMsPerDay;
  } else {
    // Before 1899-12-30 the whole part counts the days and the fraction, taken without its
    // sign, is the time of day: -1.25 is 1899-12-29 06:00.
    const double whole = std::trunc(dateTime);
    days = static_cast<int64_t>(whole);
    // The fraction is taken without its sign: -1.25 gives whole -1 and 21600000 ms, that is 06:00.
    ms = std::llround((whole - dateTime) * static_cast<double>(kMsPerDay));
    // A fraction that rounds to a full day moves to the next whole number: -1.9999999999 decodes
    // as -2, 1899-12-28 00:00.
    if (ms >= kMsPerDay) {
      ms -= kMsPerDay;
      days -= 1;
    }
  }
  // Days since 1899-12-30 become days since 1970-01-01 for the calendar helpers.
  CivilFromDays(days - kDaysTo1970, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

double EncodeDate(int year, int month, int day) {
  // Months outside 1..12 carry into the year, days outside the month into the next or
  // previous months, so EncodeDate(1980, 1, 6 + n) is n days after 1980-01-06.
  const int64_t m0 = static_cast<int64_t>(month) - 1;
  // Month 13 gives m0 12, one year on and January; month 0 gives m0 -1, the year before and
  // December.
  const int64_t y = static_cast<int64_t>(year) + FloorDiv(m0, 12);
  const int64_t m = m0 - FloorDiv(m0, 12) * 12 + 1;
  // Days past the month's end, or before its start, carry over because they are added to day 1 as
  // a plain count.
  return static_cast<double>(DaysFromCivil(y, m, 1) + (static_cast<int64_t>(day) - 1) +
                             kDaysTo1970);
}

double EncodeDateTime(const DateTimeParts& p) {
  const double date = EncodeDate(p.year, p.month, p.day);
  const int64_t ms =
      ((static_cast<int64_t>(p.hour) * 60 + p.minute) * 60 + p.second) * 1000 + p.millisecond;
  const double time = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
  // Dates before 1899-12-30 take the time as a more negative fraction, matching DecodeDateTime:
  // day -1 at 06:00 gives -1.25.
  return date >= 0 ? date + time : date - time;
}

bool IsValidDate(int year, int month, int day) {
  // Years 1..9999 only; month is checked before DaysInMonth indexes with it.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  return day <= DaysInMonth(year, month);
}

std::string FormatDateTime(std::string_view pattern, double dateTime) {
  const DateTimeParts p = DecodeDateTime(dateTime);
  std::string out;
  char last = 0;  // the previous date-time letter, upper case; decides whether "m" is minutes
  size_t i = 0;
  while (i < pattern.size()) {
    const char ch = pattern[i];
    // Quoted text is copied without its quotes; an unclosed quote takes the rest of the pattern.
    if (ch == '\'' || ch == '"') {
      const size_t close = pattern.find(ch, i + 1);
      const size_t end = close == std::string_view::npos ? pattern.size() : close;
      out.append(pattern.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? pattern.size() : close + 1;
      continue;
    }
    // Non-letters, "/" and ":" among them, are copied and leave last alone, so "hh:mm" still gives
    // minutes.
    if (!IsAlpha(ch)) {
      out += ch;
      ++i;
      continue;
    }
    // A run is a stretch of the same letter in either case: "YYyy" is one run of four.
    char token = ToUpperAscii(ch);
    size_t run = 1;
    while (i + run < pattern.size() && ToUpperAscii(pattern[i + run]) == token) ++run;
    // m right after an h token means minutes, so "hh:mm" prints minutes and "dd/mm" prints the
    // month.
    if (token == 'M' && last == 'H') token = 'N';
    last = token;
    // Most fields use at most two letters; the rest of a longer run starts a new run on the next
    // pass, so "ddd" prints the day padded and then unpadded.
    size_t used = std::min<size_t>(run, 2);
    switch (token) {
      case 'Y':
        used = run;
        // One or two y give the last two digits, kept in 0..99 for negative years too; three or
        // more give at least four digits.
        if (run <= 2) {
          AppendPadded(out, ((p.year % 100) + 100) % 100, 2);
        } else {
          AppendPadded(out, p.year, 4);
        }
        break;
      case 'M':
        AppendPadded(out, p.month, static_cast<int>(used));
        break;
      case 'D':
        AppendPadded(out, p.day, static_cast<int>(used));
        break;
      case 'H':
        AppendPadded(out, p.hour, static_cast<int>(used));
        break;
      case 'N':
        AppendPadded(out, p.minute, static_cast<int>(used));
        break;
      case 'S':
        AppendPadded(out, p.second, static_cast<int>(used));
        break;
      case 'Z':
        // z takes up to three letters; only "zzz" pads milliseconds to three digits.
        used = std::min<size_t>(run, 3);
        AppendPadded(out, p.millisecond, used >= 3 ? 3 : 1);
        break;
      default:
        // Other letters are copied one at a time but still set last, so "hxmm" reads mm as the
        // month.
        used = 1;
        out += ch;
        break;
    }
    i += used;
  }
  return out;
}

ShortDateFormat ShortDateFormatFromStrftime(std::string_view dateFormat) {
  ShortDateFormat out;
  std::string format;
  char separator = 0;
  bool sawField = false;
  bool asciiSeparators = true;
  for (size_t i = 0; i < dateFormat.size(); ++i) {
    const char c = dateFormat[i];
    // A '%' needs a following character to start a field.
    if (c == '%' && i + 1 < dateFormat.size()) {
      char spec = dateFormat[++i];
      // Flags and widths of GNU strftime ("%-d", "%0e") do not change the field.
      while ((spec == '-' || spec == '_' || spec == '0' || spec == '^' || spec == '#' ||
              spec == 'E' || spec == 'O') &&
             i + 1 < dateFormat.size()) {
        spec = dateFormat[++i];
      }
      switch (spec) {
        case 'd':
        case 'e':
          format += "dd";
          break;
        case 'm':
          format += "mm";
          break;
        // Two-digit and century years are widened to four digits.
        case 'Y':
        case 'y':
        case 'C':
          format += "yyyy";
          break;
        case 'D':  // %m/%d/%y
          return {"mm/dd/yyyy", '/'};
        case 'F':  // %Y-%m-%d
          return {"yyyy-mm-dd", '-'};
        // Other fields, such as month names, add nothing to format but still count as a field.
        default:
          break;
      }
      sawField = true;
    } else if (sawField && !IsAlpha(c) && c != ' ') {
      // One non-ASCII byte switches to the "/" rebuild and stops further copying.
      if ((static_cast<unsigned char>(c) & 0x80) != 0) {
        asciiSeparators = false;
      } else if (separator == 0) {
        separator = c;
      }
      if (asciiSeparators) format += c;
    } else if ((static_cast<unsigned char>(c) & 0x80) != 0) {
      asciiSeparators = false;
    }
  }
  // The rebuild also runs when no ASCII separator was seen: "%d%m%Y" gives "dd/mm/yyyy" with '/'.
  if (!asciiSeparators || separator == 0) {
    // Rebuild the fields with "/" between them.
    std::string fields;
    // Fields are picked back out of format, skipping any punctuation copied before a non-ASCII
    // byte.
    for (size_t i = 0; i < format.size();) {
      if (format.compare(i, 4, "yyyy") == 0) {
        fields += fields.empty() ? "yyyy" : "/yyyy";
        i += 4;
      } else if (format.compare(i, 2, "dd") == 0 || format.compare(i, 2, "mm") == 0) {
        if (!fields.empty()) fields += '/';
        fields += format.substr(i, 2);
        i += 2;
      } else {
        ++i;
      }
    }
    // No fields at all, as for an empty format, give the default yyyy/mm/dd.
    if (fields.empty()) return out;
    return {fields, '/'};
  }
  // Drop a trailing separator ("%Y. %m. %d.").
  while (!format.empty() && format.back() == separator) format.pop_back();
  out.format = format;
  out.separator = separator;
  return out;
}

ShortDateFormat UserShortDateFormat() {
  // A private locale object leaves the process's own locale (and so every number conversion)
  // untouched.
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return {};
  // The returned string belongs to loc, so it is parsed before freelocale releases it.
  const char* format = nl_langinfo_l(D_FMT, loc);
  ShortDateFormat out = ShortDateFormatFromStrftime(format != nullptr ? format : "");
  freelocale(loc);
  return out;
}

}  // namespace quarnel
