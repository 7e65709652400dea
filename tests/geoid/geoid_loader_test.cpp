/*
 * Drives the geoid loader through a virtual rig of the main window: each test gets its own empty
 * temporary folder, settings whose data paths point at it, a geoid combo box filled from those
 * settings, and the loader installed into the rig's services. A test picks a combo item with
 * Select, calls Load, and then checks the messages the scripted dialogs recorded, the files left
 * in the folder, and which controls are visible. A failed load should leave the loader empty and
 * the combo box back on "Fixed value", which ExpectFellBackToFixedValue checks in one place.
 */
#include "geoid/geoid_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/settings.h"
#include "support/test_data.h"
#include "support/virtual_rig.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

class GeoidLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the test's name so tests never share files, and it is removed first
    // so leftovers of an earlier run cannot satisfy a check.
    dir_ = fs::temp_directory_path() /
           ("quarnel_geoid_loader_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Both paths end in a separator and point at dir_, so the grid files a test copies or writes
    // there are the ones the loader looks for.
    settings_.GeoidDataDir = settings_.DataPath = dir_.string() + "/";
    rig_.svc.settings = &settings_;
    // The item list is built from settings_, so it comes after the paths are set; Select indexes
    // into these same items.
    rig_.main["ComboBoxGeoid"].SetItems(GeoidModelItems(settings_));
    InstallGeoid(rig_.svc, loader_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Select(int index) {
    Control& c = rig_.main["ComboBoxGeoid"];
    // Only the text is set; no change event fires, so the remembered custom file and the load
    // request are left alone, unlike OnChange below.
    c.SetText(c.Items()[static_cast<size_t>(index)]);
  }
  const std::vector<ScriptedDialogs::Shown>& Messages() { return rig_.dialogs.messages; }
  void ExpectFellBackToFixedValue() {
    EXPECT_FALSE(loader_.Loaded());
    EXPECT_EQ(rig_.main["ComboBoxGeoid"].Text(), "Fixed value");
    EXPECT_TRUE(rig_.main["EditGeoid"].Visible());
    EXPECT_TRUE(rig_.main["LabelGeoid"].Visible());
  }

  fs::path dir_;
  Settings settings_;
  test::VirtualRig rig_;
  // Declared after rig_ because members are built in declaration order: rig_.svc must exist when
  // the loader takes it.
  GeoidLoader loader_{rig_.svc};
};

TEST_F(GeoidLoaderTest, GsigeoGridIsConvertedOnceThenUsed) {
  if (test::TestDataDir().empty()) GTEST_SKIP() << "no test data";
  const std::string name = "gsigeo2011_ver2_2_excerpt_N35-36_E139-140.asc";
  fs::copy_file(test::TestDataDir() / "geoid" / name, dir_ / name);
  settings_.Gsi.fname = name;
  Select(kGeoidFirstGsi);
  // The first load converts the .asc grid and writes name + ".dat" beside it; no message may
  // appear on this path.
  ASSERT_TRUE(loader_.Load());
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(fs::exists(dir_ / (name + ".dat")));
  EXPECT_EQ(settings_.Gsi.nlat, 61);        // taken from the converted file's header
  EXPECT_FALSE(loader_.Model().useSpline);  // CheckBoxSpline is off
  EXPECT_TRUE(rig_.main["CheckBoxSpline"].Visible());
  EXPECT_FALSE(rig_.main["EditGeoid"].Visible());
  EXPECT_FALSE(rig_.main["LabelWaiting"].Visible());
  EXPECT_TRUE(rig_.main["ComboBoxGeoid"].Visible());
  EXPECT_EQ(rig_.screen.Cursor(), CursorKind::Default);
  EXPECT_FALSE(rig_.state.GeoidBusy);
  // The expected height holds to within 2e-6 m, at a point inside the excerpt's N35-36, E139-140
  // range.
  EXPECT_NEAR(loader_.Height(35.6812, 139.7671), 36.66236246, 2e-6);
  loader_.Release();
  EXPECT_TRUE(std::isnan(loader_.Height(35.6812, 139.7671)));

  // Later loads use the converted file even without its source.
  fs::remove(dir_ / name);
  // With the source gone only the ".dat" from the first load remains, so success shows the
  // converted file is read directly.
  EXPECT_TRUE(loader_.Load());
}

TEST_F(GeoidLoaderTest, ShortAsciiGridIsReportedAndFallsBack) {
  settings_.Gsi.fname = "short.asc";
  std::ofstream(dir_ / "short.asc") << "35 139 0.016667 0.025 2 2 1 v\n1 2 3\n";
  Select(kGeoidFirstGsi);
  EXPECT_FALSE(loader_.Load());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].text, "Data is insufficient: " + (dir_ / "short.asc").string());
  EXPECT_EQ(Messages()[0].kind, MessageKind::Error);
  EXPECT_FALSE(fs::exists(dir_ / "short.asc.dat"));
  ExpectFellBackToFixedValue();
}

TEST_F(GeoidLoaderTest, CustomGridSizeCheckAndPickedFile) {
  // A file one byte too large: asked for (none remembered), then rejected.
  std::string bytes(2 * 2 * 4, '\0');
  // A 2 x 2 grid of 4-byte values is 16 bytes, plus 40 more: 56 in all, and the 'x' written after
  // makes the file 57.
  bytes.append(40, '\0');
  bytes[0 + 16] = 2;  // rows
  bytes[4 + 16] = 2;  // columns
  std::ofstream(dir_ / "bad.cdat", std::ios::binary) << bytes << 'x';
  // No custom file is remembered, so the loader asks through the file dialog and gets this queued
  // answer.
  rig_.dialogs.fileAnswers.push_back((dir_ / "bad.cdat").string());
  Select(kGeoidCustom);
  EXPECT_FALSE(loader_.Load());
  EXPECT_EQ(loader_.DialogSlot().filter, "Custom Geoid file(*.cdat)|*.cdat");
  // Only the file name is remembered, without its folder.
  EXPECT_EQ(settings_.CustomGeoidFname, "bad.cdat");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].text,
            "Illegal Custom geoid file: \r\n\r\n" + (dir_ / "bad.cdat").string());
  ExpectFellBackToFixedValue();

  // Choosing an item forgets the remembered file and requests the trial load.
  rig_.main["ComboBoxGeoid"].OnChange();
  // OnChange clears the remembered custom file and sets GeoidRequest instead of loading at once.
  EXPECT_TRUE(settings_.CustomGeoidFname.empty());
  EXPECT_TRUE(rig_.state.GeoidRequest);
}

TEST_F(GeoidLoaderTest, MissingEgmGridAsksThenReportsName) {
  Select(kGeoidEgm2008_25);
  // No file answer is queued, so the scripted dialog returns cancelled.
  EXPECT_FALSE(loader_.Load());  // the file dialog is cancelled
  EXPECT_EQ(loader_.DialogSlot().filter, "Geoid file|" + settings_.Egm2008_25.fname);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].text, "Geoid file is not found:\r\n" + settings_.Egm2008_25.fname);
  ExpectFellBackToFixedValue();

  // "Fixed value" loads nothing and says nothing.
  EXPECT_FALSE(loader_.Load());
  // The combo box now shows "Fixed value": that load fails without adding a message, so the count
  // stays at one.
  EXPECT_EQ(Messages().size(), 1u);
}

}  // namespace
}  // namespace quarnel
