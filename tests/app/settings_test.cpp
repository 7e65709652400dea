#include "app/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/engine.h"
#include "common/form_main.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "support/test_engine.h"
#include "support/virtual_rig.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

const std::string kCurrent = "Quarnel Ver3.36";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

SettingsEnvironment TestEnvironment() {
  SettingsEnvironment env;
  env.programDir = "/opt/quarnel/";
  env.documentsDir = "/home/user/";
  env.currentTag = kCurrent;
  return env;
}

// The values a load derives from the user's documents folder and the program folder when keys
// are missing (never the program folder for what the user saves: on an installed system it is
// /usr/bin).
Settings DefaultsFor(const SettingsEnvironment& env) {
  Settings s;
  s.Version = env.currentTag;
  s.SaveFolder = env.documentsDir;
  s.KARTOVEX = env.programDir + "KARTOVEX.EXE";
  s.FilePath = env.documentsDir + "MTK14.EPO";
  s.GeoidDataDir = env.programDir;
  s.EpoDialogDir = env.documentsDir;
  return s;
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(TempDir()) / (std::string("quarnel_settings_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "Quarnel.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Dir() const { return dir_.string() + "/"; }

  fs::path dir_;
  std::string path_;
  SettingsEnvironment env_ = TestEnvironment();
};

// --- Every key: write, read back ---

// Values unlike every default and stable under the load rules.
Settings Unusual(const std::string& dir) {
  Settings s;
  s.Version = kCurrent;
  s.MainTop = 120;
  s.MainLeft = -30;
  s.TracSelHeight = 333;
  s.ComPort = "/dev/ttyUSB3";
  s.ComBaud = "38400";
  s.SaveFolder = dir + "logs/";
  s.KARTOVEX = "/usr/local/bin/kartovex";
  s.KARTOVEXop = "-x -y";
  s.StayScan = true;
  s.MaxSNR = 55;
  s.EPO_Save = true;
  s.HTTP_EPO_Save = true;
  s.ToCSV = false;
  s.ToNMEA = true;
  s.MemoMaxLine = 10;
  s.SearchWait = "3.5";
  s.LogDateOffset = 25570;
  s.TimeVerification = false;
  s.EOWfix = false;
  s.RTCfix = false;
  s.SelByUTC = true;
  s.SkipOneTrack = true;
  s.MaxBaud = 57600;
  s.KARTOVEXauto = true;
  s.KARTOVEXquit = false;
  s.BlocksSize = 2;
  s.ToGPX = true;
  s.ToKML = true;
  s.ToKMZ = true;
  s.MaxHdop = "2.5";
  s.MinSats = "5";
  s.FixKinds = "3d,dgps";
  s.SplitGap = "30m";
  s.SplitFiles = 2;
  s.OutputZone = "+09:00";
  s.SaveRawLog = false;
  s.FullRead = true;
  s.FastDownload = true;
  s.UTC_Time = true;
  s.Time_format = "yymmdd-hhnn";
  s.Egm2008_25 = {"grid A", "a.dat", 1, 2, -45.5, 10.25, 0.5, 0.75, 3, 4, 0};
  s.Egm2008_10 = {"grid B", "b.dat", 5, 6, -1.0 / 3, 7, 1.0 / 7, 0.125, 8, 9, 0};
  s.Gsi = {"GSI one; GSI two", "one.asc;two.asc", 10, 11, 21.5, 121.5, 0.1, 0.2, 12, 13, 1};
  s.Spline = true;
  s.CustomGeoidFname = "/data/custom.grd";
  s.CustomGeoidExt = ".xdat";
  s.FlashId1MB = "AAAAAAAA";
  s.FlashId2MB = "C22015C2";
  s.FlashId4MB = "1C20161C";
  s.FlashId8MB = "C22017C2";
  s.FlashId16MB = "BBBBBBBB,CCCCCCCC";
  s.Char_set = 1;
  s.Font_Name = "Noto Sans";
  s.Font_Size = 11;
  s.MonitorNMEA = false;
  s.MonitorMTK = true;
  s.MonitorLog = true;
  s.MonitorCmd = true;
  s.NSEW = true;
  s.Units = true;
  s.Valid = true;
  s.Separator = true;
  s.Index = false;
  s.DateInTime = false;
  s.CsvLatLonDecimal = "5";
  s.CsvAltitudeDecimal = "1";
  s.CsvSpeedDecimal = "2";
  s.WithGPSname = false;
  s.SepUsedView = true;
  s.TrackNum = false;
  s.Geoid = "36.7";
  s.WPL_Prefix = "WP_";
  s.NmeaLatLonDecimal = "8";
  s.NmeaAltitudeDecimal = "5";
  s.NmeaSpeedDecimal = "1";
  s.GeoidModel = "GSI two";
  s.DataPath = "/data/geoid/";
  s.ProxyHost = "proxy.example";
  s.ProxyPort = "8080";
  s.ProxyUserName = "pu";
  s.ProxyPassword = "p\xC3\xA4ss=word;#";
  s.ProxyType = "Open";
  s.UseProxy = true;
  s.AutoSet = false;
  s.FTPHost = "ftp.example";
  s.FTPPort = "2121";
  s.FTPUserName = "fu";
  s.FTPPassword = "\xE3\x83\x91\xE3\x82\xB9";  // Japanese text survives UTF-16
  s.FTPFileName = "MTK7d.EPO";
  s.SourceFTP = false;
  s.SourceHTTP = true;
  s.HTTP_URL = "http://example/epo?a=1&b=2";
  s.FilePath = "/data/epo/MTK7d.EPO";
  s.FilterIdx = 2;
  s.GpsData = {{"AXN", "Unknown(AXN),8002003F,0,0,1,56,,"},
               {"TSI_821", "i-Blue821,8002003F,0,2,1,,\"$PTSI999,IAMAP\",0"}};
  s.GeoidDataDir = s.DataPath;
  s.EpoDialogDir = "/data/epo/";
  return s;
}

TEST_F(SettingsFileTest, EveryKeyRoundTrips) {
  const Settings written = Unusual(Dir());
  IniFile defaults;
  WriteSettings(defaults, DefaultsFor(env_), env_);
  IniFile out(path_);
  WriteSettings(out, written, env_);
  ASSERT_TRUE(out.UpdateFile());

  IniFile in(path_);
  std::set<std::string> sections = {"GPS_Data"};
  for (const SettingsKey& row : SettingsKeys()) {
    sections.insert(row.section);
    const std::string key = std::string(row.section) + "/" + row.key;
    ASSERT_TRUE(in.ValueExists(row.section, row.key)) << key;
    // A value unlike the default shows that the row's value comes back from its own key.
    if (row.rule != KeyRule::Version) {
      EXPECT_NE(in.ReadString(row.section, row.key, ""),
                defaults.ReadString(row.section, row.key, ""))
          << key << ": give it an unusual value in Unusual()";
    }
  }
  EXPECT_EQ(in.ReadSections().size(), sections.size());
  Settings read;
  EXPECT_TRUE(ReadSettings(in, read, env_).empty());
  EXPECT_EQ(read, written);
  // Each field checked on its own as well, so a failure names it.
  EXPECT_EQ(read.Egm2008_10.glamn, -1.0 / 3);
  EXPECT_EQ(read.ProxyPassword, written.ProxyPassword);
  EXPECT_EQ(read.FTPPassword, written.FTPPassword);
  EXPECT_EQ(read.GpsData, written.GpsData);
}

// --- The file as written: byte for byte what earlier versions of this program wrote ---

// Each input is read and written back as a load and a save do, in both languages (the font
// defaults differ), and compared with what the program wrote for it before; the stored files
// live in tests/data/settings/. QUARNEL_UPDATE_FIXTURES=1 rewrites them for review.
TEST(SettingsFileBytes, ReadAndWrittenBackAsBefore) {
  const fs::path dir = fs::path(QUARNEL_SOURCE_DIR) / "tests" / "data" / "settings";
  const bool update = std::getenv("QUARNEL_UPDATE_FIXTURES") != nullptr;
  const auto check = [&](const std::string& name, const std::string& bytes) {
    if (update) {
      fs::create_directories(dir);
      WriteAll(dir / name, bytes);
    } else {
      EXPECT_EQ(bytes, ReadAll(dir / name)) << name;
    }
  };
  // A first save into an empty file, every key set.
  IniFile every;
  WriteSettings(every, Unusual("/home/user/"), TestEnvironment());
  check("every_key.written.ini", every.ToBytes());

  std::vector<std::pair<std::string, std::string>> inputs = {{"every_key", every.ToBytes()}};
  for (const char* name : {"empty", "old_version", "current_utf8"}) {
    inputs.emplace_back(name, ReadAll(fs::path(QUARNEL_SOURCE_DIR) / "fuzz" / "corpus" /
                                      "settings" / (std::string(name) + ".ini")));
    ASSERT_FALSE(inputs.back().second.empty()) << name;
  }
  for (const auto& [name, bytes] : inputs) {
    for (const bool english : {true, false}) {
      SettingsEnvironment env = TestEnvironment();
      env.languageEnglish = english;
      IniFile ini = IniFile::FromBytes(bytes);
      Settings s;
      ReadSettings(ini, s, env);
      WriteSettings(ini, s, env);
      check(name + (english ? ".en.ini" : ".ja.ini"), ini.ToBytes());
    }
  }
}

// --- Missing and damaged files ---

class StoreTest : public SettingsFileTest {
 protected:
  void SetUp() override {
    SettingsFileTest::SetUp();
    FillMainFormItems(rig.main);
    store.env = env_;
    store.SettingsPath = path_;
    store.location = {
        "/opt/quarnel/quarnel", {}, Dir() + "user/", [](const std::string&) { return true; }};
  }
  test::VirtualRig rig;
  SettingsStore store{rig.svc};
};

TEST_F(StoreTest, MissingFileGivesDefaultsAndCentredWindow) {
  rig.state.MemoMaxLine = 5000;
  store.LoadSettings();
  EXPECT_EQ(ReadAll(path_), "\xFF\xFE");  // created empty, nothing else written at load
  Settings expected = DefaultsFor(env_);
  expected.ComPort = "/dev/virtual0";  // "COM1": the first port listed, taken by its name
  Settings got = store.values;
  got.UserDate = {};
  got.FixedDate = {};
  got.MainFont = {};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(rig.state.MemoMaxLine, 200);
  EXPECT_TRUE(rig.state.GeoidRequest);
  // Centred on the work area 1920 x 1040.
  EXPECT_EQ(rig.main.Bounds(), (Rect{650, 240, 620, 560}));
  EXPECT_EQ(rig.main["ComboBoxBaud"].Text(), "115200");
  EXPECT_EQ(rig.main["ComboBoxBlocks"].Text(), "64kb");
  EXPECT_TRUE(rig.main["RadioButtonFTP"].Checked());
  EXPECT_EQ(rig.main["LabeledEditAGPSSouce"].Text(), env_.documentsDir + "MTK14.EPO");
  EXPECT_EQ(rig.main["ComboBoxGeoid"].Items(),
            (std::vector<std::string>{"Fixed value", "Custom Geoid", "EGM2008 2.5'x2.5'",
                                      "EGM2008 1'x1'", "GSIGEO 2011 ver2.2", "GSIGEO 2011 ver2.1",
                                      "GSIGEO 2011 ver2", "GSIGEO 2011 ver1"}));

  // The first save writes every key with the current version tag.
  ASSERT_TRUE(store.SaveSettings());
  IniFile saved(path_);
  EXPECT_EQ(saved.ReadString("Option", "Version", ""), kCurrent);
  for (const SettingsKey& row : SettingsKeys())
    EXPECT_TRUE(saved.ValueExists(row.section, row.key)) << row.section << "/" << row.key;
}

TEST_F(StoreTest, DamagedOrTruncatedFileNeverStopsTheProgram) {
  IniFile full(path_);
  WriteSettings(full, Unusual(Dir()), env_);
  const std::string bytes = full.ToBytes();
  // Cuts at many places, including inside characters and inside the mark.
  for (size_t n = 0; n < bytes.size(); n += (n < 16 ? 1 : 37)) {
    IniFile cut = IniFile::FromBytes(bytes.substr(0, n));
    Settings s;
    EXPECT_NO_THROW(ReadSettings(cut, s, env_)) << n;
    EXPECT_GE(s.MemoMaxLine, 10) << n;
  }
  // Noise, and a folder where the file should be: the load ends quietly with defaults.
  std::string noise;
  for (int i = 0; i < 5000; ++i) noise += static_cast<char>((i * 7919 + 13) % 256);
  WriteAll(path_, noise);
  store.LoadSettings();
  EXPECT_TRUE(rig.state.GeoidRequest);
  store.SettingsPath = Dir() + "folder.ini";
  fs::create_directory(store.SettingsPath);
  rig.state.GeoidRequest = false;
  store.LoadSettings();
  EXPECT_TRUE(rig.state.GeoidRequest);
  EXPECT_EQ(store.values.ComPort, "/dev/virtual0");  // the default, the first port listed
  EXPECT_FALSE(store.SaveSettings());
}

// Controls and program values survive a save and a load by another window.
TEST_F(StoreTest, RoundTripThroughTheWindow) {
  store.LoadSettings();
  Form& m = rig.main;
  m["CheckBoxNMEA"].SetChecked(false);
  m["CheckBoxCommand"].SetChecked(true);
  m["CheckBoxQuit"].SetChecked(false);
  m["CheckBoxTrackNum"].SetChecked(false);
  m["CheckBoxProxyAuto"].SetChecked(false);
  m["CheckBoxFullRead"].SetChecked(true);
  m["ComboBoxPort"].SetText("/dev/pts/4");
  m["ComboBoxBlocks"].SetItemIndex(3);
  m["ComboBoxCSV"].SetItemIndex(0);
  m["ComboBoxGeoid"].SetItemIndex(3);
  m["LabeledEditFTPpass"].SetText("s3cret");
  m["RadioButtonFile"].SetChecked(true);
  m.SetBounds({100, 50, 620, 560});
  store.values.MemoMaxLine = 750;
  store.values.Font_Name = "DejaVu Sans";
  ASSERT_TRUE(store.SaveSettings());

  test::VirtualRig other;
  FillMainFormItems(other.main);
  SettingsStore again{other.svc};
  again.env = env_;
  again.SettingsPath = path_;
  again.LoadSettings();
  Form& o = other.main;
  EXPECT_FALSE(o["CheckBoxNMEA"].Checked());
  EXPECT_TRUE(o["CheckBoxCommand"].Checked());
  EXPECT_FALSE(o["CheckBoxQuit"].Checked());
  EXPECT_FALSE(o["CheckBoxTrackNum"].Checked());
  EXPECT_FALSE(o["CheckBoxProxyAuto"].Checked());
  EXPECT_TRUE(o["CheckBoxFullRead"].Checked());
  EXPECT_EQ(o["ComboBoxPort"].Text(), "/dev/pts/4");
  EXPECT_EQ(o["ComboBoxBlocks"].Text(), "8kb");
  EXPECT_EQ(o["ComboBoxCSV"].Text(), "4");
  EXPECT_EQ(o["ComboBoxGeoid"].Text(), "EGM2008 1'x1'");
  EXPECT_EQ(o["LabeledEditFTPpass"].Text(), "s3cret");
  EXPECT_TRUE(o["RadioButtonFile"].Checked());
  EXPECT_FALSE(o["RadioButtonFTP"].Checked());
  EXPECT_EQ(o.Bounds(), (Rect{100, 50, 620, 560}));
  EXPECT_EQ(other.state.MemoMaxLine, 750);
  EXPECT_EQ(o["ButtonOpenRs"].Font().name, "DejaVu Sans");
  EXPECT_EQ(o["ButtonDL"].Font(), (FontSpec{"Arial", 9, 0}));
}

// --- Load rules ---

IniFile FileWith(std::string_view text) {
  return IniFile::FromBytes(text);
}

TEST(SettingsLoad, MemoMaxLineFlashIdsAndConverterOptions) {
  const SettingsEnvironment env = TestEnvironment();
  struct MemoCase {
    const char* stored;
    int32_t expected;
  };
  for (const MemoCase& c : {MemoCase{"5", 100},
                            {"9", 100},
                            {"10", 10},
                            {"-3", 100},
                            {"4000", 4000},
                            {"lots", 200},
                            {nullptr, 200}}) {
    std::string text = "[Option]\nVersion=" + kCurrent + "\n";
    if (c.stored != nullptr) text += std::string("MemoMaxLine=") + c.stored + "\n";
    IniFile ini = FileWith(text);
    Settings s;
    ReadSettings(ini, s, env);
    EXPECT_EQ(s.MemoMaxLine, c.expected) << (c.stored ? c.stored : "missing");
  }

  IniFile ini = FileWith("[Option]\nVersion=" + kCurrent +
                         "\nKARTOVEXop= -x /Q \nKARTOVEXquit=0\n"
                         "[FlashID]\n1MB=\n2MB=\n4MB=1c20161c , c22016c2\n8MB= ab  ,cd,   ef\n"
                         "[NMEAoption]\nDataPath=D:\\geo\n");
  Settings s;
  ReadSettings(ini, s, env);
  EXPECT_EQ(s.FlashId1MB, "");
  EXPECT_EQ(s.FlashId2MB, "C22015C2,1C20151C");  // empty: the default
  EXPECT_EQ(s.FlashId4MB, "1C20161C,C22016C2");
  EXPECT_EQ(s.FlashId8MB, "AB,CD,EF");
  EXPECT_EQ(s.KARTOVEXop, "-x");
  EXPECT_FALSE(s.KARTOVEXquit);  // the quit box follows "/Q" only when migrating
  EXPECT_EQ(s.DataPath, "D:\\geo\\");
  EXPECT_EQ(s.GeoidDataDir, "D:\\geo\\");

  bool hadQuit = false;
  EXPECT_EQ(RemoveQuitOption("/q/Q -y", &hadQuit), "-y");
  EXPECT_TRUE(hadQuit);
  EXPECT_EQ(RemoveQuitOption("//QQ", &hadQuit), "");
  EXPECT_EQ(RemoveQuitOption("-x /Quiet", &hadQuit), "-x uiet");
  EXPECT_EQ(RemoveQuitOption("-x /A", &hadQuit), "-x /A");
  EXPECT_FALSE(hadQuit);

  struct PathCase {
    const char* stored;
    const char* expected;
  };
  for (const PathCase& c : {PathCase{"", ""},
                            {"D:", "D:"},
                            {"D:\\geo", "D:\\geo\\"},
                            {"/srv/geo", "/srv/geo/"},
                            {"/srv/geo/", "/srv/geo/"}}) {
    EXPECT_EQ(WithFolderSeparator(c.stored), c.expected) << c.stored;
  }
}

// A file as an old version left it, with keys that later versions dropped or changed.
constexpr const char* kOldFile =
    "[Option]\n"
    "Version=%s\n"
    "KARTOVEXop=-x /Q\n"
    "KARTOVEXquit=0\n"
    "LogDateOffset2=1\n"
    "VerLimit32=1\n"
    "[FileName]\n"
    "Time_fortmat=yyyy\n"
    "[GSI]\n"
    "title=Old GSI\n"
    "fname=old.asc\n"
    "[GSI2000]\n"
    "nrows=1\n"
    "fname=gsi2000.asc\n"
    "[Font]\n"
    "Deg_Char=1\n"
    "[FlashID]\n"
    "2MB=C22015C2,1C30151C\n"
    "4MB=1C20161C\n"
    "8MB=C22017C2\n"
    "[GPS_Data]\n"
    "01106-00A=old row\n"
    "01106-00C=old row\n"
    "01051-10C=old row\n"
    "AXN=kept row\n";

IniFile OldFile(const std::string& tag) {
  char text[1024];
  std::snprintf(text, sizeof text, kOldFile, tag.c_str());
  return IniFile::FromBytes(text);
}

TEST(SettingsMigrations, RowsRunByStoredVersion) {
  const SettingsEnvironment env = TestEnvironment();
  const std::vector<std::string> everyRow = {"Ver1.30", "Ver3.13", "Ver3.35", "Ver3.22", "Ver3.15",
                                             "Ver3.14", "Ver1.18", "Ver1.20", "Ver1.28", "Ver1.35",
                                             "Ver1.42", "Ver3.00", "Ver3.01", "Ver3.05"};
  struct Case {
    std::string stored;
    std::vector<std::string> rows;
  };
  for (const Case& c :
       {Case{"Quarnel Ver1.17", everyRow}, Case{"Quarnel Ver3.30", {"Ver3.35"}},
        Case{"Quarnel Ver3.14", {"Ver3.35", "Ver3.22", "Ver3.15"}}, Case{kCurrent, {}}}) {
    IniFile ini = OldFile(c.stored);
    Settings s;
    EXPECT_EQ(ReadSettings(ini, s, env), c.rows) << c.stored;
  }

  // Ver1.17: every change.
  IniFile ini = OldFile("Quarnel Ver1.17");
  Settings s;
  ReadSettings(ini, s, env);
  EXPECT_EQ(s.KARTOVEXop, "-x");
  EXPECT_TRUE(s.KARTOVEXquit);
  EXPECT_EQ(s.Gsi.title, DefaultGsi().title);
  EXPECT_EQ(s.Gsi.fname, DefaultGsi().fname);
  EXPECT_EQ(s.FlashId2MB, "C22015C2,1C20151C");
  EXPECT_EQ(s.FlashId4MB, "1C20161C,1C31161C,C22016C2,1C30161C");
  EXPECT_EQ(s.FlashId8MB, "C22017C2,1C20171C");
  EXPECT_FALSE(ini.ValueExists("FileName", "Time_fortmat"));
  EXPECT_FALSE(ini.ValueExists("Option", "LogDateOffset2"));
  EXPECT_FALSE(ini.ValueExists("Option", "VerLimit32"));
  EXPECT_FALSE(ini.ValueExists("Font", "Deg_Char"));
  EXPECT_FALSE(ini.SectionExists("GSI2000"));
  EXPECT_EQ(s.GpsData, (std::vector<std::pair<std::string, std::string>>{{"AXN", "kept row"}}));

  // Ver3.30: only the GSI reset; the rest stays as stored.
  IniFile newer = OldFile("Quarnel Ver3.30");
  Settings t;
  ReadSettings(newer, t, env);
  EXPECT_EQ(t.Gsi.title, DefaultGsi().title);
  EXPECT_EQ(t.FlashId2MB, "C22015C2,1C30151C");
  EXPECT_EQ(t.KARTOVEXop, "-x");
  EXPECT_FALSE(t.KARTOVEXquit);
  EXPECT_TRUE(newer.SectionExists("GSI2000"));
  EXPECT_EQ(t.GpsData.size(), 4u);

  // The current version: nothing changes.
  IniFile current = OldFile(kCurrent);
  Settings u;
  ReadSettings(current, u, env);
  EXPECT_EQ(u.Gsi.title, "Old GSI");
  EXPECT_FALSE(current.Modified());
}

TEST_F(StoreTest, MigrationsAreStoredAndRunOnce) {
  WriteAll(path_, OldFile("Quarnel Ver1.17").ToBytes());
  store.LoadSettings();
  EXPECT_FALSE(IniFile(path_).SectionExists("GSI2000"));  // deletions reach the file at load
  ASSERT_TRUE(store.SaveSettings());
  EXPECT_EQ(IniFile(path_).ReadString("Option", "Version", ""), kCurrent);
  IniFile again(path_);
  Settings s;
  EXPECT_TRUE(ReadSettings(again, s, env_).empty());
}

TEST(SettingsLoad, FontKeysByLocale) {
  SettingsEnvironment env = TestEnvironment();
  const std::string text =
      "[Font]\nCharset=1\nFontName=MS UI Gothic\nFontSize=-1\n"
      "Char_set=2\nFont_Name=Meiryo\nFont_Size=10\n";
  {
    IniFile ini = FileWith(text);
    Settings s;
    ReadSettings(ini, s, env);
    EXPECT_EQ(s.Char_set, 1);
    EXPECT_EQ(s.Font_Name, "MS UI Gothic");
    EXPECT_EQ(s.Font_Size, 10);  // a negative older size falls back to Font_Size
    EXPECT_FALSE(ini.ValueExists("Font", "Charset"));
    EXPECT_FALSE(ini.ValueExists("Font", "FontName"));
    EXPECT_FALSE(ini.ValueExists("Font", "FontSize"));
  }
  env.languageEnglish = false;
  {
    IniFile ini = FileWith(text);
    Settings s;
    ReadSettings(ini, s, env);
    EXPECT_EQ(s.Char_set, 2);
    EXPECT_EQ(s.Font_Name, "Meiryo");
    EXPECT_FALSE(ini.ValueExists("Font", "Charset"));
    IniFile empty;
    ReadSettings(empty, s, env);
    EXPECT_EQ(s.Char_set, 128);
  }
}

TEST_F(StoreTest, FontKeepsItsPixelSizeAtOtherResolutions) {
  WriteAll(path_, "[Font]\nFont_Name=Noto Sans\nFont_Size=9\nChar_set=128\n");
  store.env.screenDpi = 144;
  store.LoadSettings();
  EXPECT_EQ(rig.main["Memo1"].Font(), (FontSpec{"Noto Sans", 6, 128}));
  EXPECT_EQ(rig.main["ButtonExit"].Font(), (FontSpec{"Arial", 7, 128}));
  ASSERT_TRUE(store.SaveSettings());
  EXPECT_EQ(IniFile(path_).ReadInteger("Font", "Font_Size", 0), 9);  // the setting, unscaled
}

TEST(SettingsLoad, DateOrder) {
  struct Case {
    const char* format;
    char separator;
    const char* pattern;
  };
  for (const Case& c : {Case{"M/d/yyyy", '/', "mm/dd/yyyy"},
                        {"dd.MM.yyyy", '.', "dd.mm.yyyy"},
                        {"yyyy-MM-dd", '-', "yyyy-mm-dd"},
                        {"d/M/yy", '-', "dd-mm-yyyy"},
                        {"yyyy/mm/dd", '/', "yyyy/mm/dd"},
                        {"dd MMM yyyy", '/', "dd/mm/yyyy"},
                        {"", '/', "dd/mm/yyyy"},
                        {"m/m/m", '.', "dd.mm.yyyy"}}) {
    EXPECT_EQ(MakeDateOrder(c.format, c.separator).pattern, c.pattern) << c.format;
  }
  const DateOrder fixed = MakeDateOrder("yyyy/mm/dd", '/');
  EXPECT_EQ(fixed, (DateOrder{'y', 'm', 'd', '/', "yyyy/mm/dd"}));

  struct LocaleCase {
    const char* strftime;
    const char* format;
    char separator;
  };
  for (const LocaleCase& c : {LocaleCase{"%m/%d/%Y", "mm/dd/yyyy", '/'},
                              {"%d.%m.%Y", "dd.mm.yyyy", '.'},
                              {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "yyyy/mm/dd", '/'},
                              {"%Y. %m. %d.", "yyyy.mm.dd", '.'},
                              {"%F", "yyyy-mm-dd", '-'},
                              {"%-d/%-m/%y", "dd/mm/yyyy", '/'}}) {
    const ShortDateFormat f = ShortDateFormatFromStrftime(c.strftime);
    EXPECT_EQ(f.format, c.format) << c.strftime;
    EXPECT_EQ(f.separator, c.separator) << c.strftime;
  }
}

TEST(SettingsLoad, WindowPlacement) {
  const Rect work{0, 0, 1920, 1040};
  const Size window{620, 560};
  struct Case {
    int32_t left, top;
    Point expected;
  };
  for (const Case& c : {Case{2147483647, 2147483647, {650, 240}},
                        {2147483647, 10, {650, 240}},
                        {100, 50, {100, 50}},
                        {-40, -20, {0, 0}},
                        {3000, 100, {1300, 100}},
                        {100, 900, {100, 480}},
                        {5000, 5000, {1300, 480}}}) {
    EXPECT_EQ(PlaceWindow(c.left, c.top, window, work), c.expected) << c.left << "," << c.top;
  }
  // A second monitor to the right with its own work area.
  EXPECT_EQ(PlaceWindow(2000, -50, window, Rect{1920, 0, 1280, 1000}), (Point{2000, 0}));
}

// --- Where the file lives ---

class LocationTest : public SettingsFileTest {
 protected:
  void SetUp() override {
    SettingsFileTest::SetUp();
    fs::create_directories(dir_ / "prog");
    where_.programFile = Dir() + "prog/quarnel";
    where_.userDir = Dir() + "home/.config/Quarnel/";
    where_.writable = [this](const std::string& d) {
      return d != Dir() + "prog/" || progWritable_;
    };
  }
  SettingsLocation where_;
  bool progWritable_ = true;
};

// A fresh install keeps its settings in the per-user folder even when the program folder could
// take them; a file already beside the program (a portable install) stays in use.
TEST_F(LocationTest, PerUserFolderUnlessTheFileSitsBesideTheProgram) {
  const std::string user = where_.userDir;
  EXPECT_EQ(ResolveSettingsPath(where_), user + "quarnel.ini");
  EXPECT_TRUE(fs::is_directory(user));
  where_.programFile = Dir() + "prog/quarnel.bin";
  EXPECT_EQ(ResolveSettingsPath(where_), user + "quarnel.ini");
  WriteAll(dir_ / "prog/quarnel.ini", "[Option]\n");
  EXPECT_EQ(ResolveSettingsPath(where_), Dir() + "prog/quarnel.ini");

  where_.args = {"/a", ".ini", "Other.INI", "later.ini"};
  EXPECT_EQ(ResolveSettingsPath(where_), user + "Other.INI");
  WriteAll(dir_ / "prog/Other.INI", "[Option]\n");
  EXPECT_EQ(ResolveSettingsPath(where_), Dir() + "prog/Other.INI");
  where_.args = {Dir() + "elsewhere/../my.ini"};
  EXPECT_EQ(ResolveSettingsPath(where_), Dir() + "my.ini");
}

TEST_F(LocationTest, ReadOnlyProgramFolderUsesNewerCopyInUserFolder) {
  progWritable_ = false;
  const fs::path original = dir_ / "prog/quarnel.ini";
  const fs::path copy = dir_ / "home/.config/Quarnel/quarnel.ini";
  WriteAll(original, "[Option]\nComPort=COM5\n");
  // No per-user copy yet: the folder is made and the file copied, for its owner only.
  EXPECT_EQ(ResolveSettingsPath(where_), copy.string());
  EXPECT_EQ(ReadAll(copy), ReadAll(original));
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The per-user copy is newer: it stays.
  WriteAll(copy, "[Option]\nComPort=COM9\n");
  fs::last_write_time(original, fs::file_time_type::clock::now() - std::chrono::hours(24));
  EXPECT_EQ(ResolveSettingsPath(where_), copy.string());
  EXPECT_EQ(IniFile(copy.string()).ReadString("Option", "ComPort", ""), "COM9");
  // The program folder's file is newer: it is copied over the per-user one.
  fs::last_write_time(original, fs::file_time_type::clock::now() + std::chrono::hours(24));
  EXPECT_EQ(ResolveSettingsPath(where_), copy.string());
  EXPECT_EQ(IniFile(copy.string()).ReadString("Option", "ComPort", ""), "COM5");
}

TEST_F(LocationTest, PerUserFolderThatCannotBeMadeIsReported) {
  progWritable_ = false;
  WriteAll(dir_ / "home", "a file where the folder should be");
  try {
    ResolveSettingsPath(where_);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create : " + where_.userDir);
  }
}

// --- Dropped files and the engine ---

TEST_F(StoreTest, DroppedFilesSwitchSettingsOrSetTheEpoFile) {
  store.LoadSettings();
  const std::string other = Dir() + "other.INI";
  WriteAll(other, "[Option]\nComPort=COM8\n[Monitor]\nMTK=1\n");

  // While the port is open a settings file is ignored.
  rig.main["ComboBoxPort"].SetText("COM1");
  ASSERT_TRUE(rig.Open());
  EXPECT_FALSE(store.DropFiles({other}));
  EXPECT_EQ(store.SettingsPath, path_);
  rig.device.link.ClosePort();
  rig.main["ComboBoxPort"].SetText("COM3");

  EXPECT_TRUE(store.DropFiles({other, Dir() + "ignored.ini"}));
  EXPECT_EQ(IniFile(path_).ReadString("Option", "ComPort", ""), "COM3");  // saved first
  EXPECT_EQ(store.SettingsPath, other);
  EXPECT_EQ(rig.main["ComboBoxPort"].Text(), "COM8");
  EXPECT_TRUE(rig.main["CheckBoxMTK"].Checked());

  EXPECT_TRUE(store.DropFiles({"/data/MTK7D.EPO"}));
  EXPECT_EQ(rig.main["LabeledEditAGPSSouce"].Text(), "/data/MTK7D.EPO");
  EXPECT_FALSE(store.DropFiles({"/data/track.csv"}));
  EXPECT_FALSE(store.DropFiles({}));
}

TEST_F(StoreTest, DroppedFileInReadOnlyFolderMovesToUserFolder) {
  const std::string ro = Dir() + "ro/";
  fs::create_directories(ro);
  WriteAll(ro + "shared.ini", "[Option]\nComPort=COM6\n");
  store.location.writable = [ro](const std::string& d) { return d != ro; };
  EXPECT_TRUE(store.DropFiles({ro + "shared.ini"}));
  EXPECT_EQ(store.SettingsPath, Dir() + "user/shared.ini");
  EXPECT_EQ(rig.main["ComboBoxPort"].Text(), "COM6");
}

TEST_F(SettingsFileTest, ClosingTheEngineSavesTheSettings) {
  test::VirtualRig rig;
  test::TestEngine engine(Platform{rig.clock, rig.loop, rig.port, rig.ports, rig.dialogs});
  SettingsStore store{engine.svc};
  store.env = env_;
  store.SettingsPath = path_;
  InstallSettings(engine, store);
  // A user row replaces its default; the catalogue's merged rows go back into the file.
  WriteAll(path_, "[GPS_Data]\nAXN=My AXN,8002003F,0,0,1,56,,\n");
  store.LoadSettings();
  ASSERT_NE(engine.models.FindRow("axn"), nullptr);
  EXPECT_EQ(*engine.models.FindRow("axn"), "My AXN,8002003F,0,0,1,56,,");
  engine.main["ComboBoxPort"].SetText("COM4");
  CallHook(engine.hooks.SaveSettings);
  IniFile saved(path_);
  EXPECT_EQ(saved.ReadString("Option", "ComPort", ""), "COM4");
  EXPECT_EQ(saved.ReadSection("GPS_Data").size(), engine.models.CatalogueRows().size());
  EXPECT_EQ(saved.ReadString("GPS_Data", "AXN", ""), "My AXN,8002003F,0,0,1,56,,");
}

// An older "COMn" port text names the port of that number as the listing is at load, once: the
// file then holds that port's name, which keeps naming the device when the numbers shift.
TEST_F(StoreTest, AnOldComPortIsTakenOnceAsThePortsName) {
  const std::string ftdi = "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0";
  rig.ports.Entries() = {
      {1, "/dev/ttyUSB0", "Prolific", "/dev/serial/by-id/usb-Prolific-if00-port0"},
      {2, "/dev/ttyUSB1", "FTDI FT232R", ftdi},
      {3, "/dev/ttyUSB2", ""}};
  WriteAll(path_, "[Option]\nComPort=COM2\n");
  store.LoadSettings();
  EXPECT_EQ(rig.main["ComboBoxPort"].Text(), ftdi);
  EXPECT_EQ(IniFile(path_).ReadString("Option", "ComPort", ""), ftdi);

  // An ACM device plugged in: "COM2" would now be the Prolific adapter.
  rig.ports.Entries() = {
      {1, "/dev/ttyACM0", ""},
      {2, "/dev/ttyUSB0", "Prolific", "/dev/serial/by-id/usb-Prolific-if00-port0"},
      {3, "/dev/ttyUSB1", "FTDI FT232R", ftdi}};
  store.LoadSettings();
  EXPECT_EQ(rig.main["ComboBoxPort"].Text(), ftdi);
  EXPECT_EQ(rig.ports.DeviceFor(rig.main["ComboBoxPort"].Text()), "/dev/ttyUSB1");
  store.SaveSettings();
  EXPECT_EQ(IniFile(path_).ReadString("Option", "ComPort", ""), ftdi);

  // No port listed and no port stored: the default "COM1" names nothing and is not kept.
  rig.ports.Entries().clear();
  WriteAll(path_, "[Option]\nComBaud=9600\n");
  store.LoadSettings();
  EXPECT_EQ(rig.main["ComboBoxPort"].Text(), "");
  rig.ports.Entries() = {{3, "/dev/ttyUSB1", "FTDI FT232R", ftdi}};

  // A device path of a listed port becomes its name; a number the listing does not hold and a
  // path it does not know stay as they are.
  for (const auto& [stored, loaded] : std::vector<std::pair<std::string, std::string>>{
           {"/dev/ttyUSB1", ftdi}, {"COM7", "COM7"}, {"/dev/pts/4", "/dev/pts/4"}}) {
    WriteAll(path_, "[Option]\nComPort=" + stored + "\n");
    store.LoadSettings();
    EXPECT_EQ(rig.main["ComboBoxPort"].Text(), loaded) << stored;
  }
}

// An unattended run with the window's own settings file: what it set up for itself (the
// monitor boxes, the command line's port and rate, --full, the placement on a made-up screen)
// is not stored, what its work changed is, and keys the window wrote meanwhile stay.
TEST_F(SettingsFileTest, AnUnattendedRunLeavesTheWindowsKeysAlone) {
  test::VirtualRig rig;
  test::TestEngine engine(Platform{rig.clock, rig.loop, rig.port, rig.ports, rig.dialogs});
  WriteAll(path_,
           "[Option]\nMainLeft=3000\nMainTop=1500\nComPort=/dev/virtual0\nComBaud=115200\n"
           "FullRead=0\n[Monitor]\nNMEA=1\nMTK=0\nLog=0\nCmd=0\n");
  AutoSwitches switches;
  ASSERT_TRUE(ParseSwitch("--full", switches));
  engine.Activate({path_}, switches);
  engine.PrepareUnattended("/dev/pts/9", 9600);
  // --full asks this run to read everything; the remembered box stays as the file has it.
  EXPECT_TRUE(engine.state.FullReadRequested);
  EXPECT_FALSE(engine.main["CheckBoxFullRead"].Checked());
  EXPECT_EQ(engine.main["ComboBoxPort"].Text(), "/dev/pts/9");
  EXPECT_EQ(engine.main["ComboBoxBaud"].Text(), "9600");
  EXPECT_TRUE(engine.main["CheckBoxMTK"].Checked());
  EXPECT_TRUE(engine.main["CheckBoxCommand"].Checked());

  IniFile window(path_);  // the window saves while the run goes on
  window.WriteBool("CSVoption", "NSEW", true);
  ASSERT_TRUE(window.UpdateFile());
  engine.main["ComboBoxPort"].SetText("/dev/ttyUSB3");  // the run's scan chose another port
  engine.device.mainLoop.FormClose();

  IniFile saved(path_);
  EXPECT_EQ(saved.ReadInteger("Option", "MainLeft", 0), 3000);
  EXPECT_EQ(saved.ReadInteger("Option", "MainTop", 0), 1500);
  EXPECT_EQ(saved.ReadString("Option", "ComBaud", ""), "115200");
  for (const char* key : {"MTK", "Log", "Cmd"})
    EXPECT_FALSE(saved.ReadBool("Monitor", key, true)) << key;
  EXPECT_EQ(saved.ReadString("Option", "ComPort", ""), "/dev/ttyUSB3");
  EXPECT_TRUE(saved.ReadBool("CSVoption", "NSEW", false));
  EXPECT_FALSE(saved.ReadBool("Option", "FullRead", true));
  EXPECT_FALSE(saved.ValueExists("Option", "KARTOVEX"));  // unchanged defaults are not added
}

TEST(SettingsVersion, TagHasTwoMinorDigits) {
  EXPECT_EQ(VersionTag(3, 36), "Quarnel Ver3.36");
  EXPECT_EQ(VersionTag(3, 5), "Quarnel Ver3.05");
  EXPECT_LT(VersionTag(3, 5), VersionTag(3, 36));
  EXPECT_LT(VersionTag(1, 99), VersionTag(3, 0));
}

}  // namespace
}  // namespace quarnel
