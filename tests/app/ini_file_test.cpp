/*
 * Tests for IniFile, a settings profile built from bytes or from a file path. They cover reading
 * strings, integers, booleans and floats under the profile's case and trimming rules, writes that
 * keep existing lines in place, decoding of several text encodings, and saving through UpdateFile.
 * In-memory tests go through FromBytes and ToBytes only. Disk tests use a fixture that gives each
 * test an empty folder of its own. Saved output is compared byte for byte with UTF-16LE text and
 * its byte order mark, built with Utf16.
 */
#include "app/ini_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

// Widens ASCII text to UTF-16LE by following each byte with a zero byte, so "k=" becomes k,0,=,0.
// It is correct only for ASCII: a byte above 0x7F would not become its UTF-16 form.
std::string Utf16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Binary mode returns the bytes untranslated; a file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own under the temporary folder, removed afterwards.
class IniFileOnDisk : public ::testing::Test {
 protected:
  // The folder is named after the running test, so tests of this fixture get different folders.
  // Removing it first clears anything left by a run that never reached TearDown.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(TempDir()) / (std::string("quarnel_ini_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// One line for each case the reader must handle: a key before any section, padding, quotes,
// numbers in several forms, a line without "=", a second copy of a key differing only in case, and
// a second section whose name differs only in case.
constexpr const char* kSample =
    "stray=before any section\r\n"
    "[Option]\r\n"
    "  ComPort =  COM7  \r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "HalfQuoted=\"x\r\n"
    "Flag0=0\r\n"
    "Flag7=7\r\n"
    "FlagMinus=-1\r\n"
    "FlagWord=true\r\n"
    "Hex1=$1F\r\n"
    "Hex2=0x1f\r\n"
    "HexWide=$FFFFFFFF\r\n"
    "Big=99999999999\r\n"
    "Junk=12a\r\n"
    "Empty=\r\n"
    "Half=0.5\r\n"
    "Exp=-1.5e3\r\n"
    "Comma=0,5\r\n"
    "Inf=inf\r\n"
    "no equals sign here\r\n"
    "comport=second copy\r\n"
    "[option]\r\n"
    "Later=only in the second section\r\n";

TEST(IniProfileRead, FollowsProfileRules) {
  // The sample goes in as UTF-16LE with its byte order mark, the form that ToBytes writes.
  const IniFile ini = IniFile::FromBytes("\xFF\xFE" + Utf16(kSample));
  // Names ignore letter case; the first of equal names counts; blanks are trimmed.
  EXPECT_EQ(ini.ReadString("OPTION", "comport", "-"), "COM7");
  // Later sits in the second section, [option]. Section names ignore case, so only the first
  // [Option] is read and Later is not found.
  EXPECT_EQ(ini.ReadString("Option", "Later", "-"), "-");
  // A key above the first section header belongs to no section.
  EXPECT_EQ(ini.ReadString("Option", "stray", "-"), "-");
  EXPECT_EQ(ini.ReadString("Option", "Missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("Nowhere", "ComPort", "dflt"), "dflt");
  // A key that is present with an empty value gives an empty string, not the fallback.
  EXPECT_EQ(ini.ReadString("Option", "Empty", "dflt"), "");
  // A value wholly in quotes loses them; a single quote alone stays.
  EXPECT_EQ(ini.ReadString("Option", "Quoted", ""), "  padded  ");
  // Single quotes around a whole value are removed too.
  EXPECT_EQ(ini.ReadString("Option", "Single", ""), "x");
  EXPECT_EQ(ini.ReadString("Option", "HalfQuoted", ""), "\"x");

  struct IntCase {
    const char* key;
    int32_t expected;  // with fallback 42
  };
  // Integers take decimal or a "$" or "0x" hex prefix, and 32-bit hex wraps, so $FFFFFFFF reads as
  // -1. Text that is not wholly an integer (true, 12a, 0.5, empty) or does not fit in 32 bits
  // (99999999999) gives the fallback.
  for (const IntCase& c : {IntCase{"Flag0", 0},
                           {"Flag7", 7},
                           {"FlagMinus", -1},
                           {"FlagWord", 42},
                           {"Hex1", 31},
                           {"Hex2", 31},
                           {"HexWide", -1},
                           {"Big", 42},
                           {"Junk", 42},
                           {"Empty", 42},
                           {"Half", 42},
                           {"Missing", 42}}) {
    EXPECT_EQ(ini.ReadInteger("Option", c.key, 42), c.expected) << c.key;
  }
  struct BoolCase {
    const char* key;
    bool fallback, expected;
  };
  // Booleans follow the integer rules: 0 is false and any other number, -1 included, is true. A
  // non-number such as "true" gives the fallback, whichever it is.
  for (const BoolCase& c : {BoolCase{"Flag0", true, false},
                            {"Flag7", false, true},
                            {"FlagMinus", false, true},
                            {"FlagWord", false, false},
                            {"FlagWord", true, true},
                            {"Missing", true, true}}) {
    EXPECT_EQ(ini.ReadBool("Option", c.key, c.fallback), c.expected) << c.key;
  }
  // Floats accept fractions, exponents (-1.5e3 is -1500) and plain integers.
  EXPECT_EQ(ini.ReadFloat("Option", "Half", 9), 0.5);
  EXPECT_EQ(ini.ReadFloat("Option", "Exp", 9), -1500);
  EXPECT_EQ(ini.ReadFloat("Option", "Flag7", 9), 7);
  EXPECT_EQ(ini.ReadFloat("Option", "Comma", 9), 9);  // the decimal point is always "."
  EXPECT_EQ(ini.ReadFloat("Option", "Inf", 9), 9);

  // Sections are listed in file order, so both case variants appear even though lookups only reach
  // the first.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Option", "option"}));
  // The lookup ignores case and finds the first section; its keys come in file order, ComPort
  // first.
  const auto keys = ini.ReadSection("option");
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(keys[0], "ComPort");
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "comport"), 0);  // the second copy is hidden
}

TEST(IniProfileWrite, KeepsPlacesAndAddsAtSectionEnds) {
  IniFile ini = IniFile::FromBytes(
      "[A]\r\n"
      "; a comment line stays\r\n"
      "k1=old\r\n"
      "k2=two\r\n"
      "\r\n"
      "[B]\r\n"
      "x=1\r\n");
  // Loading alone does not count as a change.
  EXPECT_FALSE(ini.Modified());
  // The key keeps its line but takes the case written here, K1.
  ini.WriteString("a", "K1", "new");  // over the old key, in its place
  // A new key in an existing section goes after its last key, before the blank line that follows
  // it.
  ini.WriteString("A", "k3", "three");
  // A missing section is created at the end of the file.
  ini.WriteInteger("C", "n", -5);
  ini.WriteBool("C", "on", true);
  ini.WriteBool("C", "off", false);
  ini.WriteFloat("C", "third", 1.0 / 3);
  ini.WriteString("C", "lines", "one\r\ntwo");
  // Deleting removes the whole line; deleting an absent key changes no text.
  ini.DeleteKey("A", "k2");
  ini.DeleteKey("A", "absent");
  ini.EraseSection("B");
  EXPECT_TRUE(ini.Modified());
  // Booleans are written as 1 and 0 and the float with 16 significant digits. The line break
  // inside a value becomes two spaces, so the value stays on one line.
  const std::string expected =
      "[A]\r\n"
      "; a comment line stays\r\n"
      "K1=new\r\n"
      "k3=three\r\n"
      "\r\n"
      "[C]\r\n"
      "n=-5\r\n"
      "on=1\r\n"
      "off=0\r\n"
      "third=0.3333333333333333\r\n"
      "lines=one  two\r\n";
  // Output is UTF-16LE with a byte order mark even though the input was 8-bit text.
  EXPECT_EQ(ini.ToBytes(), "\xFF\xFE" + Utf16(expected));
  EXPECT_EQ(ini.ReadFloat("C", "third", 0), 1.0 / 3);  // written exactly

  // Values the reader would trim or unquote are stored so that they read back as written.
  for (const char* value : {"  padded  ", "\"quoted\"", "'single'", "\"", "a \"b\" c"}) {
    ini.WriteString("D", "v", value);
    EXPECT_EQ(IniFile::FromBytes(ini.ToBytes()).ReadString("D", "v", "-"), value);
  }
}

TEST(IniProfileText, Utf16BytesOnTheWayOutAndEveryEncodingOnTheWayIn) {
  IniFile ini;
  ini.WriteString("S", "k", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80");  // é, 日, U+1F600
  // The character above U+FFFF is written as two 16-bit units.
  const std::string expected = std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0", 16) +
                               std::string("\xE9\0", 2) + "\xE5\x65" +
                               std::string("\x3D\xD8\x00\xDE", 4) + std::string("\r\0\n\0", 4);
  EXPECT_EQ(ini.ToBytes(), expected);

  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string utf8Value = "\xC3\xA9";
  // The same one-key file in five encodings and with CRLF, LF or lone CR line ends. Every case
  // must read back as the same UTF-8 value.
  for (const Case& c : {
           Case{"UTF-16LE", std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0\xE9\0", 16)},
           Case{"UTF-16BE", std::string("\xFE\xFF\0[\0S\0]\0\n\0k\0=\0\xE9", 16)},
           Case{"UTF-8 with mark", "\xEF\xBB\xBF[S]\nk=\xC3\xA9"},
           Case{"UTF-8", "[S]\r\nk=\xC3\xA9\r\n"},
           Case{"Latin-1", "[S]\rk=\xE9"},
       }) {
    EXPECT_EQ(IniFile::FromBytes(c.bytes).ReadString("S", "k", "-"), utf8Value) << c.name;
  }
}

// Every cut of a stored file reads without fault; each key reads as stored or as missing, and
// a cut inside a value gives a shorter value, never a foreign one.
TEST(IniProfileText, TruncatedAndDamagedInputNeverFails) {
  // One value holds multibyte UTF-8, so some cuts fall inside a character.
  IniFile full;
  full.WriteString("Option", "ComPort", "COM12");
  full.WriteString("Option", "Path", "/home/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80.epo");
  full.WriteInteger("Option", "MaxBaud", 115200);
  const std::string bytes = full.ToBytes();
  // n runs from 0, no bytes at all, up to the full length. A cut after "MaxBaud=115" reads 115,
  // which "115200" starts with. A cut right after "MaxBaud=" gives the fallback -1.
  for (size_t n = 0; n <= bytes.size(); ++n) {
    const IniFile cut = IniFile::FromBytes(bytes.substr(0, n));
    const std::string port = cut.ReadString("Option", "ComPort", "");
    EXPECT_TRUE(std::string("COM12").starts_with(port)) << n;
    const int32_t baud = cut.ReadInteger("Option", "MaxBaud", -1);
    EXPECT_TRUE(baud == -1 || std::string("115200").starts_with(std::to_string(baud))) << n;
  }
  // Bytes that are no text at all, NULs, lone surrogates and an odd length.
  const std::string junk =
      std::string("\xFF\xFE[\0S\0]\0\x00\xD8\n\0\0\0k\0=\0v\0\x00\xDC", 22) + "\x41";
  const IniFile damaged = IniFile::FromBytes(junk);
  // Reading goes on past the NULs and broken units: key k is still found in S, and its value
  // starts with v.
  EXPECT_EQ(damaged.ReadString("S", "k", "-"), "v\xEF\xBF\xBD");
  std::string noise;
  // 7919 is odd, so each run of 256 values of i gives every byte value once, 16 runs in all.
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 7919 + 13) % 256);
  EXPECT_NO_THROW(IniFile::FromBytes(noise).ReadSections());
}

TEST_F(IniFileOnDisk, FileIsUtf16WithMarkAndOwnerOnly) {
  const fs::path path = dir_ / "Quarnel.ini";
  // An existing file that others could read is replaced by one only its owner can.
  WriteAll(path, "[Old]\nk=v\n");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  // Constructing from a path loads the file at once; the LF-only 8-bit text reads like any other.
  IniFile ini(path.string());
  EXPECT_EQ(ini.ReadString("Old", "k", ""), "v");
  ini.WriteString("PROXY", "Password", "secret");
  ASSERT_TRUE(ini.UpdateFile());
  // A successful save clears Modified.
  EXPECT_FALSE(ini.Modified());
  // The old section stays first and the new one follows, now with CRLF and UTF-16LE with the mark.
  EXPECT_EQ(ReadAll(path), "\xFF\xFE" + Utf16("[Old]\r\nk=v\r\n[PROXY]\r\nPassword=secret\r\n"));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const fs::path fresh = dir_ / "new.ini";
  // CreateEmpty writes only the byte order mark, again owner-only.
  ASSERT_TRUE(IniFile::CreateEmpty(fresh.string()));
  EXPECT_EQ(ReadAll(fresh), "\xFF\xFE");
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A path with no file acts as an empty profile instead of failing.
  IniFile missing((dir_ / "absent.ini").string());
  EXPECT_TRUE(missing.ReadSections().empty());
}

TEST_F(IniFileOnDisk, ReplaceIsAtomic) {
  const fs::path path = dir_ / "Quarnel.ini";
  IniFile ini(path.string());
  ini.WriteString("A", "k", "first");
  ASSERT_TRUE(ini.UpdateFile());
  // A second name for the old file still sees the old contents whole after the update: the
  // file was replaced, not rewritten in place.
  fs::create_hard_link(path, dir_ / "old-link");
  const std::string before = ReadAll(path);
  ini.WriteString("A", "k", "second, much longer than the first value");
  ASSERT_TRUE(ini.UpdateFile());
  // Whole bytes are compared, so the link must still hold the first file unchanged.
  EXPECT_EQ(ReadAll(dir_ / "old-link"), before);
  EXPECT_EQ(IniFile(path.string()).ReadString("A", "k", ""),
            "second, much longer than the first value");

  // A write that cannot complete (a folder stands where the file should go) reports failure,
  // keeps the folder and leaves no temporary file behind.
  const fs::path blocked = dir_ / "blocked.ini";
  fs::create_directory(blocked);
  IniFile other(blocked.string());
  other.WriteString("A", "k", "v");
  EXPECT_FALSE(other.UpdateFile());
  // A failed save leaves Modified set, so the changes are still pending.
  EXPECT_TRUE(other.Modified());
  EXPECT_TRUE(fs::is_directory(blocked));
  std::vector<std::string> names;
  // Only the three expected entries remain, so no temporary file from any save is left behind.
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Quarnel.ini", "blocked.ini", "old-link"}));
}

}  // namespace
}  // namespace quarnel
