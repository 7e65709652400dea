// Language choice and the program's fixed number and date formatting.
//
// Numbers and dates the program writes or parses use "." as the decimal separator and "/" and
// ":" as date and time separators whatever the user's locale; conversions here never consult
// the C locale.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quarnel {

// True (English) unless the locale named by LC_ALL, else LC_MESSAGES, else LANG (the first that
// is set and not empty) is Japanese ("ja", "ja_JP.UTF-8", ...). `getenv` is injectable for tests.
bool DetectLanguageEnglish(const std::function<const char*(const char*)>& getenv);
bool DetectLanguageEnglish();

// printf-style formatting of one number with a single conversion: "%W.Pf" (fixed), "%Wd"
// (integer), "%W.Px"/"%WX" (hexadecimal); any text around the conversion is kept, so
// "(%3.1f days)." works. Width pads with blanks on the left; "%0W" pads with zeros. "%%" gives
// "%". Hexadecimal shows a negative value that fits in 32 bits as its 32-bit pattern.
std::string FormatFloat(std::string_view pattern, double value);
std::string FormatInt(std::string_view pattern, int64_t value);

// Fixed-point text with `decimals` digits after ".", no padding.
std::string FixedText(double value, int decimals);

// Parses a decimal number with "." (optional sign, digits, fraction, exponent). Leading and
// trailing blanks are not accepted here; callers trim. Returns false for anything else.
bool ParseDouble(std::string_view text, double& value);
bool ParseInt(std::string_view text, int64_t& value, int base = 10);

// Date-time values are days since 1899-12-30 (see clock.h).
struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
// Decoding rounds to the nearest millisecond. Values below 0 are dates before 1899-12-30 with
// the fraction, sign dropped, as the time of day (-1.25 is 1899-12-29 06:00).
DateTimeParts DecodeDateTime(double dateTime);
double EncodeDateTime(const DateTimeParts& p);
// Months outside 1..12 carry into the year and days outside the month into the next or
// previous months (EncodeDate(1980, 1, 6 + n) is n days after 1980-01-06).
double EncodeDate(int year, int month, int day);
bool IsValidDate(int year, int month, int day);

// Formats a date-time with a pattern: yyyy, yy, mm (month; minutes right after hh or h), m, dd,
// d, hh, h, nn, n, ss, s, zzz, "/" and ":" as themselves, text in '...' or "..." literally;
// other characters are copied.
std::string FormatDateTime(std::string_view pattern, double dateTime);

// The user's short date format in the pattern letters above ("dd.mm.yyyy", "mm/dd/yyyy") and
// its date separator, taken from the LC_TIME locale of the environment. A locale whose date
// format separates the fields by words or non-ASCII marks (Japanese "%Y年%m月%d日") gives "/".
struct ShortDateFormat {
  std::string format = "yyyy/mm/dd";
  char separator = '/';
};
ShortDateFormat UserShortDateFormat();
// The same from a strftime date format ("%d.%m.%Y").
ShortDateFormat ShortDateFormatFromStrftime(std::string_view dateFormat);

}  // namespace quarnel
