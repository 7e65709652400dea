// The geotagging dialog over the track view: photos placed on the map before anything is written,
// writing in passes of the event loop that Escape stops between two photos, Enter writes, Escape
// closes, and Tab leaves the photo list. Positions are read back with the exiv2 program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/geotag_dialog.h"
#include "gui/track_view.h"
#include "platform/locale.h"

#include "support/files.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using test::Output;
using test::ReadAll;

// The latitude exiv2 reads from a photo (degrees), NaN when it has none.
double ExivLatitude(const fs::path& photo) {
  std::istringstream in(
      Output("exiv2 -q -Pv -K Exif.GPSInfo.GPSLatitude '" + photo.string() + "' 2>/dev/null"));
  double total = 0, scale = 1;
  int parts = 0;
  for (std::string r; in >> r; scale *= 60, ++parts) {
    const size_t slash = r.find('/');
    total += std::stod(r.substr(0, slash)) / std::stod(r.substr(slash + 1)) / scale;
  }
  return parts == 3 ? total : kNaN;
}

class GeotagDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v exiv2 >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "the exiv2 program is not installed";
    // A folder per test: ctest runs the tests side by side.
    dir_ = fs::temp_directory_path() /
           ("quarnel_geotag_dialog_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A track of 600 points a second apart going north-east from 35.6 N 139.7 E.
    t0_ = EncodeDateTime({2024, 5, 1, 0, 0, 0, 0});
    for (int i = 0; i < 600; ++i) {
      LogRecord r;
      r.Time = t0_ + i / 86400.0;
      r.Latitude = 35.60 + 0.0001 * i;
      r.Longitude = 139.70 + 0.0002 * i;
      r.Height = 20;
      store_.Append(r);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A small JPEG taken `seconds` after the track's start (UTC wall time).
  fs::path Photo(const std::string& name, double seconds) {
    const fs::path p = dir_ / name;
    QImage img(16, 8, QImage::Format_RGB32);
    img.fill(QColor(30, 120, 200));
    EXPECT_TRUE(img.save(QString::fromStdString(p.string()), "JPEG"));
    const double wall = t0_ + std::floor(seconds) / 86400;
    const int ms = static_cast<int>(std::lround((seconds - std::floor(seconds)) * 1000));
    const std::string cmd = "exiv2 -q -M'set Exif.Photo.DateTimeOriginal " +
                            FormatDateTime("yyyy:mm:dd hh:nn:ss", wall) +
                            "' -M'set Exif.Photo.SubSecTimeOriginal " + FormatInt("%03d", ms) +
                            "' '" + p.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return p;
  }

  fs::path dir_;
  double t0_ = 0;
  RecordStore store_;
};

TEST_F(GeotagDialogTest, PreviewThenWriteInPassesThatEscapeStops) {
  const fs::path a = Photo("a.jpg", 100.5), b = Photo("b.jpg", 300), late = Photo("c.jpg", 7200);
  const std::string aBefore = ReadAll(a), bBefore = ReadAll(b), lateBefore = ReadAll(late);

  TrackViewWindow view;
  view.resize(800, 700);
  view.ShowRecords(store_, "test");
  view.OpenGeotag();
  GeotagDialog* dialog = view.Geotag();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible());
  dialog->findChild<QLineEdit*>("GeotagZone")->setText("UTC");
  dialog->AddPhotos({dir_.string()});

  // Before anything is written: the list, and the matched photos on the map.
  auto* list = dialog->findChild<QTreeWidget*>("GeotagList");
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_TRUE(list->topLevelItem(0)->text(2).startsWith("35.610050 N 139.720100 E"))
      << list->topLevelItem(0)->text(2).toStdString();
  EXPECT_TRUE(list->topLevelItem(2)->text(2).contains("after the track"));
  ASSERT_EQ(view.PhotoMarks().size(), 2u);
  EXPECT_NEAR(view.PhotoMarks()[0].latitude, 35.60 + 0.0001 * 100.5, 1e-9);
  EXPECT_NEAR(view.PhotoMarks()[1].longitude, 139.70 + 0.0002 * 300, 1e-9);
  EXPECT_EQ(ReadAll(a), aBefore);
  EXPECT_EQ(ReadAll(b), bBefore);

  // Tab leaves the list (its cells do not take Tab for themselves).
  QApplication::setActiveWindow(dialog);
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), list);

  // Enter writes; nothing is written before the event loop runs, and Escape then stops with
  // each photo either written whole or untouched.
  dialog->findChild<QLineEdit*>("GeotagMaxGap")->setFocus();
  QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(dialog->Writing());
  EXPECT_EQ(ReadAll(a), aBefore);
  QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->Writing());
  EXPECT_TRUE(dialog->isVisible()) << "Escape while writing stops, it does not close";
  EXPECT_TRUE(dialog->StatusText().contains("stopped: 2 not written"))
      << dialog->StatusText().toStdString();

  // Write again and let it finish. A track shown meanwhile (a download ending) changes nothing
  // of what is being written; the photos are matched with it afterwards.
  dialog->StartWriting();
  RecordStore shifted;
  for (LogRecord r : store_.Records()) {
    r.Latitude += 1;
    shifted.Append(r);
  }
  view.ShowRecords(shifted, "another");
  for (int i = 0; i < 100 && dialog->Writing(); ++i) QApplication::processEvents();
  ASSERT_FALSE(dialog->Writing());
  EXPECT_TRUE(dialog->StatusText().startsWith("3 photos: 2 written"))
      << dialog->StatusText().toStdString();
  EXPECT_TRUE(list->topLevelItem(0)->text(2).startsWith("36.610050 N"))
      << list->topLevelItem(0)->text(2).toStdString();
  EXPECT_NEAR(ExivLatitude(a), 35.60 + 0.0001 * 100.5, 1e-6);
  EXPECT_NEAR(ExivLatitude(b), 35.60 + 0.0001 * 300, 1e-6);
  EXPECT_EQ(ReadAll(late), lateBefore);

  // Escape closes, and the photos leave the map.
  QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(view.PhotoMarks().empty());
}

TEST_F(GeotagDialogTest, ClockPhotoSetsTheOffset) {
  // The camera runs 30 s fast: the clock photo's camera time is 00:01:30, the clock shows
  // 00:01:00; the other photo's camera time 00:05:30 is then 00:05:00 on the track.
  const fs::path clock = Photo("clock.jpg", 90), photo = Photo("photo.jpg", 330);
  TrackViewWindow view;
  view.ShowRecords(store_, "test");
  view.OpenGeotag();
  GeotagDialog* dialog = view.Geotag();
  dialog->findChild<QLineEdit*>("GeotagZone")->setText("UTC");
  dialog->AddPhotos({clock.string(), photo.string()});
  auto* list = dialog->findChild<QTreeWidget*>("GeotagList");
  list->setCurrentItem(list->topLevelItem(0));
  dialog->findChild<QLineEdit*>("GeotagClockShows")->setText("00:01:00");
  ASSERT_TRUE(dialog->SetOffsetFromClock()) << dialog->StatusText().toStdString();
  EXPECT_EQ(dialog->findChild<QLineEdit*>("GeotagOffset")->text(), "-30");
  EXPECT_TRUE(list->topLevelItem(1)->text(2).startsWith("35.630000 N 139.760000 E"))
      << list->topLevelItem(1)->text(2).toStdString();
  dialog->findChild<QLineEdit*>("GeotagClockShows")->setText("0:01");
  EXPECT_FALSE(dialog->SetOffsetFromClock());
  EXPECT_EQ(dialog->findChild<QLineEdit*>("GeotagOffset")->text(), "-30");
}

}  // namespace
}  // namespace quarnel
