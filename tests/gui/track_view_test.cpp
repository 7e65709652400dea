// The track view's pictures: `--convert FILE --png` on the real dumps (where the track lies,
// colours, tiles from a folder, a loopback tile server and a dead one) and the window (the drawn
// track, a range dragged on the profile).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/convert.h"
#include "gui/track_render.h"
#include "gui/track_view.h"
#include "platform/locale.h"
#include "support/test_data.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

// The track's own colours are saturated; the map, texts and scale bar are grey or black.
bool TrackPixel(QRgb c) {
  const int hi = std::max({qRed(c), qGreen(c), qBlue(c)});
  const int lo = std::min({qRed(c), qGreen(c), qBlue(c)});
  return hi >= 100 && (hi - lo) * 10 >= hi * 6;
}

QRect TrackBox(const QImage& img, const QRect& within) {
  QRect box;
  for (int y = within.top(); y <= within.bottom(); ++y)
    for (int x = within.left(); x <= within.right(); ++x)
      if (TrackPixel(img.pixel(x, y))) box |= QRect(x, y, 1, 1);
  return box;
}

// The Web Mercator bounds of a reference GPX file's points (gpsbabel's decode of the dump),
// projected here by the textbook formula.
struct Mercator {
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
};
Mercator ReferenceBounds(const fs::path& gpx) {
  std::ifstream in(gpx);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  Mercator m;
  const std::regex re("<trkpt lat=\"([-0-9.]+)\" lon=\"([-0-9.]+)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    const double lat = std::stod((*it)[1]) * M_PI / 180, lon = std::stod((*it)[2]);
    const double x = (lon + 180) / 360,
                 y = 0.5 - std::log(std::tan(M_PI / 4 + lat / 2)) / (2 * M_PI);
    m.minX = std::min(m.minX, x);
    m.maxX = std::max(m.maxX, x);
    m.minY = std::min(m.minY, y);
    m.maxY = std::max(m.maxY, y);
  }
  return m;
}

class TrackPng : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = test::TestDataDir();
    if (data_.empty()) GTEST_SKIP() << "no shared data";
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("quarnel_trackpng_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir_ / "cache").string()));
    SetPngRenderer(RenderTrackPng);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // Runs `--convert DUMP --png OUT --size 800x600 ARGS...`; the picture.
  QImage Png(const std::string& dump, std::vector<std::string> args = {}) {
    const std::string out = (dir_ / ("out" + std::to_string(++count_) + ".png")).string();
    std::vector<std::string> words = {
        (data_ / "mtk" / dump).string(), "--png", out, "--size", "800x600",
        (dir_ / "convert.ini").string()};
    words.insert(words.end(), args.begin(), args.end());
    EXPECT_EQ(RunConvert(words), 0);
    return QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB32);
  }
  // Tiles of one flat colour for every tile the 800x600 picture of `dump` shows.
  void MakeTiles(const std::string& dump, const fs::path& folder, QColor colour) {
    const Mercator m = ReferenceBounds(data_ / "mtk" / "reference" / Reference(dump));
    Viewport v;
    v.width = 800;
    v.height = 600;
    WorldBounds b;
    b.Add({m.minX, m.minY});
    b.Add({m.maxX, m.maxY});
    v.Fit(b, 24);
    const int z = TileZoomFor(v);
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(colour);
    for (const TileKey& k : TilesCovering(v, z)) {
      const fs::path p = folder / std::to_string(k.z) / std::to_string(k.x);
      fs::create_directories(p);
      ASSERT_TRUE(tile.save(QString::fromStdString((p / (std::to_string(k.y) + ".png")).string())));
    }
  }
  static std::string Reference(const std::string& dump) {
    if (dump == "mtk_logger.bin") return "mtk_logger.gpx";
    if (dump == "mtk_logger_m241.bin") return "mtk_logger_m241.gpx";
    if (dump == "iBlue747_allfields.bin") return "iBlue747_allfields.mtk.gpx";
    return "raw.m241.gpx";
  }
  static int Count(const QImage& img, QRgb colour) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == colour;
    return n;
  }

  fs::path data_, dir_;
  int count_ = 0;
};

TEST_F(TrackPng, TheDrawnTrackHasTheShapeOfItsWebMercatorBounds) {
  for (const std::string dump : {"mtk_logger.bin", "mtk_logger_m241.bin"}) {
    SCOPED_TRACE(dump);
    const QImage img = Png(dump);
    ASSERT_EQ(img.size(), QSize(800, 600));
    const QRect box = TrackBox(img, img.rect());
    ASSERT_FALSE(box.isEmpty());
    // Where the bounds land when fitted with the renderer's 24-pixel margin: the line and the
    // marks may reach 8 pixels beyond them, never more.
    const Mercator m = ReferenceBounds(data_ / "mtk" / "reference" / Reference(dump));
    const double scale = std::min(752 / (m.maxX - m.minX), 552 / (m.maxY - m.minY));
    const double w = (m.maxX - m.minX) * scale, h = (m.maxY - m.minY) * scale;
    const QRectF expected(400 - w / 2, 300 - h / 2, w, h);
    constexpr double kSlack = 8;
    EXPECT_NEAR(box.left(), expected.left(), kSlack);
    EXPECT_NEAR(box.right(), expected.right(), kSlack);
    EXPECT_NEAR(box.top(), expected.top(), kSlack);
    EXPECT_NEAR(box.bottom(), expected.bottom(), kSlack);
    EXPECT_NEAR(static_cast<double>(box.width() - 2 * kSlack) / (box.height() - 2 * kSlack), w / h,
                0.05 * w / h + 2 * kSlack / std::min(w, h));
  }
}

TEST_F(TrackPng, LegendAndProfilesOnlyWhenAsked) {
  const QRect legendArea(800 - 60, 0, 60, 150);
  auto saturated = [&](const QImage& img, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += TrackPixel(img.pixel(x, y));
    return n;
  };
  const QImage plain = Png("mtk_logger.bin");
  const QImage legend = Png("mtk_logger.bin", {"--legend"});
  EXPECT_GT(saturated(legend, legendArea) - saturated(plain, legendArea), 1000);
  const QImage profiles = Png("mtk_logger.bin", {"--profiles"});
  const int mapHeight = 600 - 2 * ProfileHeight(600);
  const QRect below(0, mapHeight, 800, 600 - mapHeight);
  EXPECT_EQ(saturated(profiles, below), 0);  // the profiles are drawn in grey
  EXPECT_GT(saturated(profiles, QRect(0, 0, 800, mapHeight)), 1000);
  int profileInk = 0;
  for (int y = below.top(); y <= below.bottom(); ++y)
    for (int x = 0; x < 800; ++x) profileInk += profiles.pixel(x, y) == qRgb(60, 60, 60);
  EXPECT_GT(profileInk, 100);
}

TEST_F(TrackPng, TilesFromAFolderAndALoopbackServerAndNothingFromADeadOne) {
  const std::string dump = "mtk_logger.bin";
  const QColor tileColour(150, 160, 170);
  const fs::path tiles = dir_ / "tiles";
  MakeTiles(dump, tiles, tileColour);
  const QImage plain = Png(dump);
  const QRect track = TrackBox(plain, plain.rect());
  EXPECT_EQ(Count(plain, tileColour.rgb()), 0);

  const QImage folder = Png(dump, {"--tiles", tiles.string()});
  EXPECT_GT(Count(folder, tileColour.rgb()), 800 * 600 / 2);
  EXPECT_EQ(TrackBox(folder, folder.rect()), track);

  // A tile server on the loopback interface.
  QProcess server;
  server.setProgram("/usr/bin/python3");
  server.setArguments({"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                       QString::fromStdString(tiles.string())});
  server.start();
  ASSERT_TRUE(server.waitForStarted());
  QString banner;
  for (int i = 0; i < 50 && !banner.contains("port"); ++i) {
    server.waitForReadyRead(200);
    banner += server.readAllStandardOutput();
  }
  const QRegularExpressionMatch port = QRegularExpression("port (\\d+)").match(banner);
  ASSERT_TRUE(port.hasMatch()) << banner.toStdString();
  const std::string url = "http://127.0.0.1:" + port.captured(1).toStdString() + "/{z}/{x}/{y}.png";
  const QImage online = Png(dump, {"--tiles", url, "--tile-attribution", "Test tiles"});
  EXPECT_GT(Count(online, tileColour.rgb()), 800 * 600 / 2);
  EXPECT_EQ(TrackBox(online, online.rect()), track);
  const bool cached = fs::exists(dir_ / "cache" / "Quarnel" / "tiles");
  EXPECT_TRUE(cached);
  server.kill();
  server.waitForFinished();
  // The server is gone: the disk cache still has the tiles of this view.
  const QImage again = Png(dump, {"--tiles", url});
  EXPECT_GT(Count(again, tileColour.rgb()), 800 * 600 / 2);

  // Nobody listens on this port: the picture is the plain one, attribution aside.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const std::string dead =
      "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/{z}/{x}/{y}.png";
  probe.close();
  const QImage deadImg = Png(dump, {"--tiles", dead, "--tile-attribution", "Dead tiles"});
  QRect changed;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x)
      if (deadImg.pixel(x, y) != plain.pixel(x, y)) changed |= QRect(x, y, 1, 1);
  EXPECT_TRUE(changed.isEmpty() || (changed.top() > 560 && changed.left() > 600))
      << changed.x() << "," << changed.y() << " " << changed.width() << "x" << changed.height();
}

TEST(TrackViewWindow, DrawsTheTrackAndSelectsADraggedRange) {
  RecordStore store;
  const double t0 = EncodeDateTime({2024, 5, 1, 0, 0, 0, 0});
  for (int i = 0; i < 600; ++i) {
    LogRecord r;
    r.Time = t0 + i / 86400.0;
    r.Latitude = 35.60 + 0.0001 * i;
    r.Longitude = 139.70 + 0.0002 * i;
    r.Speed = i % 60;
    r.Height = 20 + i % 17;
    store.Append(r);
  }
  TrackViewWindow w;
  w.resize(800, 700);
  w.show();
  w.ShowRecords(store, "test");
  QApplication::processEvents();
  QWidget* map = w.MapWidget();
  const QImage shot = map->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect box = TrackBox(shot, shot.rect());
  ASSERT_FALSE(box.isEmpty());
  // Fitted: the line runs from the lower left to the upper right, inside the margin.
  EXPECT_GE(box.left(), 10);
  EXPECT_LE(box.right(), shot.width() - 10);
  EXPECT_TRUE(TrackPixel(shot.pixel(shot.width() / 2, shot.height() / 2)) ||
              !TrackBox(shot, QRect(shot.width() / 2 - 4, shot.height() / 2 - 4, 9, 9)).isEmpty());

  // Drag across the speed profile from 25 % to 50 % of its plot.
  QWidget* profile = w.findChild<QWidget*>("SpeedProfile");
  ASSERT_NE(profile, nullptr);
  const QRect plot = ProfilePlot(profile->rect());
  const int y = plot.center().y();
  const int x1 = plot.left() + plot.width() / 4, x2 = plot.left() + plot.width() / 2;
  QTest::mousePress(profile, Qt::LeftButton, {}, QPoint(x1, y));
  QTest::mouseMove(profile, QPoint(x2, y));
  QTest::mouseRelease(profile, Qt::LeftButton, {}, QPoint(x2, y));
  const TrackSelection sel = w.Selection();
  ASSERT_FALSE(std::isnan(sel.fromUtc));
  const std::vector<uint32_t> picked = SelectedRecords(w.Model(), sel);
  ASSERT_FALSE(picked.empty());
  // Exactly the records whose times lie in the range, and about a quarter of the log.
  size_t inside = 0;
  for (const LogRecord& r : store.Records()) inside += r.Time >= sel.fromUtc && r.Time <= sel.toUtc;
  EXPECT_EQ(picked.size(), inside);
  EXPECT_NEAR(static_cast<double>(picked.size()), 150, 6);
  EXPECT_NEAR(picked.front(), 150, 3);
  // Narrowed to the points inside, said in the title, the rest of the track grey.
  EXPECT_EQ(sel.fromUtc, store.Records()[picked.front()].Time);
  EXPECT_EQ(sel.toUtc, store.Records()[picked.back()].Time);
  EXPECT_TRUE(w.windowTitle().contains(QString("(%1 of 600 points)").arg(picked.size())))
      << w.windowTitle().toStdString();
  const auto trackPixels = [&] {
    const QImage img = map->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int row = 0; row < img.height(); ++row)
      for (int col = 0; col < img.width(); ++col) n += TrackPixel(img.pixel(col, row)) ? 1 : 0;
    return n;
  };
  const int selectedPixels = trackPixels();

  // "Clear selection" drops it (every point in colour again), and says so once.
  QSignalSpy changed(&w, &TrackViewWindow::SelectionChanged);
  auto* clear = w.findChild<QPushButton*>("ClearSelection");
  ASSERT_NE(clear, nullptr);
  ASSERT_TRUE(clear->isEnabled());
  clear->click();
  EXPECT_FALSE(w.Selection().Any());
  EXPECT_FALSE(clear->isEnabled());
  EXPECT_FALSE(w.windowTitle().contains("Selected"));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_GT(trackPixels(), selectedPixels * 2);
  // Unticking the only day leaves nothing; ticking it again is no selection at all.
  w.SetDayTicked(0, false);
  EXPECT_TRUE(SelectedRecords(w.Model(), w.Selection()).empty());
  w.SetDayTicked(0, true);
  EXPECT_FALSE(w.Selection().Any());
}

}  // namespace
}  // namespace quarnel
