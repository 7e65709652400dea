#include "platform/locale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <utility>

namespace quarnel {
namespace {

// The tests run in the "C" locale, so snprintf gives the reference result for each pattern.
std::string CFormat(const char* pattern, double value) {
  char buf[512];
  std::snprintf(buf, sizeof buf, pattern, value);
  return buf;
}

std::string CFormatInt(const char* pattern, long long value) {
  char buf[512];
  std::snprintf(buf, sizeof buf, pattern, value);
  return buf;
}

TEST(FormatFloatTest, MatchesCPrintf) {
  struct Case {
    const char* pattern;   // our pattern
    const char* cPattern;  // the same for snprintf (identical for floats)
    double value;
  };
  const Case cases[] = {
      {"%3.1f", "%3.1f", 0.05},
      {"%3.1f", "%3.1f", 2.25},
      {"%3.1f", "%3.1f", 0.25},
      {"%3.1f", "%3.1f", -0.04},
      {"%3.1f", "%3.1f", -12.35},
      {"%1.0f", "%1.0f", 0.5},
      {"%1.0f", "%1.0f", 1.5},
      {"%1.0f", "%1.0f", 2.5},
      {"%4.2f", "%4.2f", 1.005},
      {"%4.2f", "%4.2f", 123456.789},
      {"%9.7f", "%9.7f", -33.1234567891},
      {"%09.3f", "%09.3f", -3.14159},
      {"%012.6f", "%012.6f", 139.7},
      {"%f", "%f", 1.0 / 3.0},
      {"%.0f", "%.0f", 1e20},
      {"%-8.2f|", "%-8.2f|", 3.0},
      {"%+.1f", "%+.1f", 2.0},
      {"%.3e", "%.3e", 12345.678},
      {"%10.4f", "%10.4f", -0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFloat(c.pattern, c.value), CFormat(c.cPattern, c.value))
        << c.pattern << " " << c.value;
  }
}

TEST(FormatFloatTest, KeepsSurroundingTextAndPercent) {
  EXPECT_EQ(FormatFloat("(%3.1f days).", 6.96), "(7.0 days).");
  EXPECT_EQ(FormatFloat("%5.1f%%", 99.95), "100.0%");
  EXPECT_EQ(FormatFloat("100%% at %1.0f", 3.0), "100% at 3");
  EXPECT_EQ(FormatFloat("no conversion", 1.0), "no conversion");
}

TEST(FormatFloatTest, FixedTextUsesPointAndNoPadding) {
  EXPECT_EQ(FixedText(1234.5678, 2), "1234.57");
  EXPECT_EQ(FixedText(-0.5, 0), "-0");
  EXPECT_EQ(FixedText(35.6, 7), "35.6000000");
}

TEST(FormatIntTest, MatchesCPrintf) {
  const std::pair<const char*, long long> cases[] = {
      {"%d", 0},           {"%d", -42},   {"%5d", 42},          {"%5d", -42},
      {"%05d", -42},       {"%02d", 7},   {"%02d", 123},        {"%X", 255},
      {"%02X", 10},        {"%x", 48879}, {"%08X", 0x1234ABCD}, {"%-4d|", 9},
      {"Block %d of", 12}, {"%.3d", 5},   {"%#x", 255},
  };
  for (const auto& [pattern, value] : cases) {
    std::string cPattern = pattern;
    cPattern.insert(cPattern.find_first_of("dxX"), "ll");
    EXPECT_EQ(FormatInt(pattern, value), CFormatInt(cPattern.c_str(), value)) << pattern;
  }
}

TEST(FormatIntTest, NegativeHexIsThe32BitPattern) {
  EXPECT_EQ(FormatInt("%X", -1), "FFFFFFFF");
  EXPECT_EQ(FormatInt("%08X", -2147483647 - 1), "80000000");
  EXPECT_EQ(FormatInt("%X", 0x100000000LL), "100000000");
}

TEST(ParseTest, DoubleAcceptsOnlyPointNotation) {
  const std::pair<const char*, double> good[] = {{"1.5", 1.5},    {"-2", -2.0},  {"1e3", 1000.0},
                                                 {"+0.25", 0.25}, {"-.5", -0.5}, {"3.", 3.0},
                                                 {"2.5E-1", 0.25}};
  for (const auto& [text, expected] : good) {
    double v = 99.0;
    EXPECT_TRUE(ParseDouble(text, v)) << text;
    EXPECT_DOUBLE_EQ(v, expected) << text;
  }
  for (const char* text :
       {"1,5", "", "abc", " 1", "1 ", "-", ".", "1e", "inf", "nan", "0x10", "1.5.2", "--1"}) {
    double v = 99.0;
    EXPECT_FALSE(ParseDouble(text, v)) << text;
    EXPECT_EQ(v, 99.0) << text;
  }
}

TEST(ParseTest, IntWithBase) {
  int64_t v = 0;
  EXPECT_TRUE(ParseInt("-123", v));
  EXPECT_EQ(v, -123);
  EXPECT_TRUE(ParseInt("+7", v));
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(ParseInt("1aF", v, 16));
  EXPECT_EQ(v, 0x1AF);
  v = 5;
  for (const char* text : {"", "12a", "1.0", "+", "+-1", " 3", "99999999999999999999"}) {
    EXPECT_FALSE(ParseInt(text, v)) << text;
  }
  EXPECT_EQ(v, 5);
}

TEST(DateTimeTest, KnownDays) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1980, 1, 6), 29226.0);
  EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
  EXPECT_EQ(EncodeDate(2000, 3, 1) - EncodeDate(2000, 2, 28), 2.0);  // 2000 is a leap year
  EXPECT_EQ(EncodeDate(2100, 3, 1) - EncodeDate(2100, 2, 28), 1.0);  // 2100 is not
  EXPECT_EQ(EncodeDate(1900, 3, 1) - EncodeDate(1900, 2, 28), 1.0);
  // Days and months out of range carry over.
  EXPECT_EQ(EncodeDate(1980, 1, 6 + 1024 * 7), EncodeDate(1999, 8, 22));
  EXPECT_EQ(EncodeDate(2019, 13, 1), EncodeDate(2020, 1, 1));
  EXPECT_EQ(EncodeDate(2020, 3, 0), EncodeDate(2020, 2, 29));
}

TEST(DateTimeTest, RoundTrips) {
  const DateTimeParts cases[] = {
      {2000, 2, 29, 23, 59, 59, 999}, {2100, 3, 1, 0, 0, 0, 0},      {1980, 1, 6, 12, 0, 0, 0},
      {2024, 12, 31, 6, 7, 8, 9},     {1900, 1, 1, 1, 2, 3, 4},      {2038, 1, 19, 3, 14, 7, 500},
      {1899, 12, 30, 0, 0, 0, 1},     {9999, 12, 31, 23, 59, 59, 0},
  };
  for (const DateTimeParts& p : cases) {
    const DateTimeParts q = DecodeDateTime(EncodeDateTime(p));
    EXPECT_EQ(std::tie(q.year, q.month, q.day, q.hour, q.minute, q.second, q.millisecond),
              std::tie(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond))
        << p.year << "-" << p.month << "-" << p.day;
  }
}

TEST(DateTimeTest, DecodeRoundsToNearestMillisecond) {
  // A noon that arithmetic left a hair below 0.5 is still 12:00:00.000.
  const DateTimeParts p = DecodeDateTime(EncodeDate(1980, 1, 6) + 0.5 - 1e-11);
  EXPECT_EQ(p.hour, 12);
  EXPECT_EQ(p.minute, 0);
  EXPECT_EQ(p.second, 0);
  EXPECT_EQ(p.millisecond, 0);
  // Just below midnight rounds into the next day.
  const DateTimeParts q = DecodeDateTime(EncodeDate(2000, 2, 29) - 1e-10);
  EXPECT_EQ(std::tie(q.month, q.day, q.hour), std::make_tuple(2, 29, 0));
  const DateTimeParts r = DecodeDateTime(EncodeDate(2000, 2, 29) + 1.0 - 1e-10);
  EXPECT_EQ(std::tie(r.month, r.day, r.hour), std::make_tuple(3, 1, 0));
}

TEST(DateTimeTest, NegativeValuesTakeTheFractionAsTimeOfDay) {
  const DateTimeParts p = DecodeDateTime(-1.25);
  EXPECT_EQ(std::tie(p.year, p.month, p.day, p.hour), std::make_tuple(1899, 12, 29, 6));
  EXPECT_DOUBLE_EQ(EncodeDateTime(p), -1.25);
}

TEST(DateTimeTest, ValidDates) {
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_FALSE(IsValidDate(2100, 2, 29));
  EXPECT_FALSE(IsValidDate(2023, 4, 31));
  EXPECT_FALSE(IsValidDate(2023, 13, 1));
  EXPECT_FALSE(IsValidDate(2023, 1, 0));
}

TEST(FormatDateTimeTest, Patterns) {
  const double t = EncodeDateTime({2009, 3, 7, 4, 5, 6, 78});
  const std::map<std::string, std::string> cases = {
      {"yyyy/mm/dd hh:nn:ss.zzz", "2009/03/07 04:05:06.078"},
      {"hh:mm", "04:05"},              // mm after hh is minutes
      {"hh:mm dd/mm", "04:05 07/03"},  // ...but after dd it is the month again
      {"yymmdd_hhnnss", "090307_040506"},
      {"d/m/yy h:n:s.z", "7/3/09 4:5:6.78"},
      {"'Log' yyyy-mm-dd", "Log 2009-03-07"},  // quoted literal letters stay
      {"\"at\" hh'h'nn", "at 04h05"},
      {"YYYY/MM/DD HH:NN", "2009/03/07 04:05"},  // letters in either case
  };
  for (const auto& [pattern, expected] : cases) {
    EXPECT_EQ(FormatDateTime(pattern, t), expected) << pattern;
  }
}

TEST(LanguageTest, JapaneseLocaleSelectsJapanese) {
  using Env = std::map<std::string, std::string>;
  const std::pair<Env, bool> cases[] = {
      {{{"LC_ALL", "ja_JP.UTF-8"}}, false},
      {{{"LANG", "ja_JP.eucJP"}}, false},
      {{{"LANG", "ja"}}, false},
      {{{"LC_MESSAGES", "ja_JP"}, {"LANG", "en_US.UTF-8"}}, false},
      {{{"LANG", "ja_JP"}, {"LC_ALL", "C"}}, true},
      {{{"LANG", "ja_JP"}, {"LC_ALL", ""}}, false},  // empty does not count as set
      {{{"LANG", "jam_JM"}}, true},
      {{{"LANG", "en_GB.UTF-8"}}, true},
      {{}, true},
  };
  for (const auto& [env, english] : cases) {
    auto getenv = [&env](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(DetectLanguageEnglish(getenv), english) << (env.empty() ? "" : env.begin()->second);
  }
}

}  // namespace
}  // namespace quarnel
