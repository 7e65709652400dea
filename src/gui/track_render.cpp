#include "gui/track_render.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <memory>
#include <unordered_set>

#include "gui/tile_sources.h"
#include "platform/locale.h"
#include "trackview/track_colours.h"

namespace quarnel {

namespace {

constexpr int kTileWaitMs = 20000;
constexpr int kFitMargin = 24;
constexpr double kTrackPen = 3.0;
constexpr int kSpeedBins = 32;
const QColor kBackground(244, 244, 244);
const QColor kGraticule(200, 200, 200);
const QColor kText(40, 40, 40);
const QColor kFaintText(110, 110, 110);
// The track outside the user's selection: grey, behind nothing saturated.
constexpr Rgb kUnselected{175, 175, 175};

QColor ToQColor(Rgb c) {
  return QColor(c.r, c.g, c.b);
}

// A graticule step (degrees) whose lines lie at least `minPixels` apart.
double GraticuleStep(double pixelsPerDegree, double minPixels) {
  static constexpr double kSteps[] = {0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05,
                                      0.1,    0.2,    0.5,    1,     2,     5,     10,   15,   30};
  for (double s : kSteps)
    if (s * pixelsPerDegree >= minPixels) return s;
  return 45;
}

QString Degrees(double v, double step) {
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  return QString::number(v, 'f', decimals) + QChar(0x00B0);
}

void DrawGraticule(QPainter& p, const QRect& area, const Viewport& v) {
  p.fillRect(area, kBackground);
  p.setPen(QPen(kGraticule, 1));
  double latTop = 0, lonLeft = 0, latBottom = 0, lonRight = 0;
  FromWorld(v.ToWorldPoint(0, 0), latTop, lonLeft);
  FromWorld(v.ToWorldPoint(v.width, v.height), latBottom, lonRight);
  const double pxPerDegLon = v.scale / 360.0;
  const double step = GraticuleStep(pxPerDegLon, 90);
  QFont f = p.font();
  f.setPixelSize(10);
  p.setFont(f);
  for (double lon = std::ceil(lonLeft / step) * step; lon <= lonRight; lon += step) {
    const double x = area.left() + v.ScreenX(ToWorld(0, lon).x);
    p.setPen(QPen(kGraticule, 1));
    p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    p.setPen(kFaintText);
    p.drawText(QPointF(x + 2, area.top() + 11), Degrees(lon, step));
  }
  for (double lat = std::ceil(latBottom / step) * step; lat <= latTop; lat += step) {
    const double y = area.top() + v.ScreenY(ToWorld(lat, 0).y);
    p.setPen(QPen(kGraticule, 1));
    p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    p.setPen(kFaintText);
    p.drawText(QPointF(area.left() + 2, y - 2), Degrees(lat, step));
  }
}

void DrawTiles(QPainter& p, const QRect& area, const Viewport& v, TileSource& source) {
  const int z = TileZoomFor(v, source.MaxZoom());
  const std::vector<TileKey> keys = TilesCovering(v, z);
  source.Want(keys);
  const double n = std::exp2(z);
  const double size = v.scale / n;
  p.save();
  p.setClipRect(area);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  for (const TileKey& k : keys) {
    const QImage img = source.Tile(k);
    if (img.isNull()) continue;
    // The copy of the column nearest to the view (the map repeats east and west).
    double wx = k.x / n;
    wx += std::round(v.centre.x - (wx + 0.5 / n));
    const QRectF r(area.left() + v.ScreenX(wx), area.top() + v.ScreenY(k.y / n), size, size);
    p.drawImage(r, img);
  }
  p.restore();
}

Rgb PointColour(const MapScene& s, const TrackPoint& pt) {
  if (s.selection != nullptr && !s.selection->Selects(pt)) return kUnselected;
  switch (s.colourBy) {
    case ColourBy::Speed: {
      const double max = s.model->maxSpeedKmh;
      // Speeds fall into bins, so that a line is drawn with few pen changes.
      const double f = max > 0 && !std::isnan(pt.speedKmh) ? pt.speedKmh / max : 0;
      const double bin = std::round(std::clamp(f, 0.0, 1.0) * (kSpeedBins - 1)) / (kSpeedBins - 1);
      return SpeedColour(bin * max, max);
    }
    case ColourBy::Track:
      return PaletteColour(pt.track);
    case ColourBy::Day:
      return PaletteColour(pt.day);
    case ColourBy::FixKind:
      return FixColour(pt.valid);
  }
  return {};
}

void DrawTrack(QPainter& p, const QRect& area, const MapScene& s) {
  const TrackModel& m = *s.model;
  const Viewport& v = s.view;
  const std::vector<uint32_t>& idx = s.levels->ForZoom(v.Zoom());
  p.save();
  p.setClipRect(area);
  p.setRenderHint(QPainter::Antialiasing, true);
  const WorldBounds visible = v.Visible();
  const double pad = 8 / v.scale;
  // Segments gathered per colour and drawn in one call each.
  std::vector<std::pair<Rgb, std::vector<QLineF>>> batches;
  auto batchFor = [&](Rgb c) -> std::vector<QLineF>& {
    for (auto& b : batches)
      if (b.first == c) return b.second;
    batches.emplace_back(c, std::vector<QLineF>{});
    return batches.back().second;
  };
  // A track that goes the same way again (laps of one course) would draw every lap over the
  // first: a segment between two pixels already joined is drawn once, by the first lap.
  std::unordered_set<uint64_t> drawn;
  drawn.reserve(idx.size());
  const auto pixelKey = [](double x1, double y1, double x2, double y2, uint64_t& key) {
    const long a[4] = {std::lround(x1), std::lround(y1), std::lround(x2), std::lround(y2)};
    for (long c : a)
      if (c < -32768 || c > 32767) return false;
    auto packed = [](long x, long y) {
      return (static_cast<uint64_t>(static_cast<uint16_t>(x)) << 16) | static_cast<uint16_t>(y);
    };
    const uint64_t from = packed(a[0], a[1]), to = packed(a[2], a[3]);
    key = std::min(from, to) << 32 | std::max(from, to);
    return true;
  };
  for (size_t k = 1; k < idx.size(); ++k) {
    const TrackPoint& a = m.points[idx[k - 1]];
    const TrackPoint& b = m.points[idx[k]];
    if (a.track != b.track) continue;
    if (std::max(a.world.x, b.world.x) < visible.minX - pad ||
        std::min(a.world.x, b.world.x) > visible.maxX + pad ||
        std::max(a.world.y, b.world.y) < visible.minY - pad ||
        std::min(a.world.y, b.world.y) > visible.maxY + pad)
      continue;
    const double x1 = area.left() + v.ScreenX(a.world.x), y1 = area.top() + v.ScreenY(a.world.y);
    const double x2 = area.left() + v.ScreenX(b.world.x), y2 = area.top() + v.ScreenY(b.world.y);
    uint64_t key = 0;
    if (pixelKey(x1, y1, x2, y2, key) && !drawn.insert(key).second) continue;
    batchFor(PointColour(s, b)).emplace_back(x1, y1, x2, y2);
  }
  for (const auto& [colour, lines] : batches) {
    p.setPen(QPen(ToQColor(colour), kTrackPen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
  }
  // A track of one point is a dot.
  for (const TrackPart& t : m.tracks) {
    if (t.count != 1) continue;
    const TrackPoint& pt = m.points[t.first];
    p.setPen(Qt::NoPen);
    p.setBrush(ToQColor(PointColour(s, pt)));
    p.drawEllipse(QPointF(area.left() + v.ScreenX(pt.world.x), area.top() + v.ScreenY(pt.world.y)),
                  kTrackPen, kTrackPen);
  }

  auto at = [&](const TrackPoint& pt) {
    return QPointF(area.left() + v.ScreenX(pt.world.x), area.top() + v.ScreenY(pt.world.y));
  };
  // Start (green disc) and end (red square) of every track; waypoints as magenta diamonds.
  p.setPen(QPen(Qt::black, 1));
  for (const TrackPart& t : m.tracks) {
    const QPointF a = at(m.points[t.first]);
    const QPointF b = at(m.points[t.first + t.count - 1]);
    p.setBrush(QColor(0, 200, 0));
    p.drawEllipse(a, 5, 5);
    p.setBrush(QColor(230, 0, 0));
    p.drawRect(QRectF(b.x() - 4.5, b.y() - 4.5, 9, 9));
  }
  p.setBrush(QColor(230, 0, 230));
  for (size_t w : m.waypoints) {
    const QPointF c = at(m.points[w]);
    const QPointF diamond[4] = {c + QPointF(0, -7), c + QPointF(6, 0), c + QPointF(0, 7),
                                c + QPointF(-6, 0)};
    p.drawPolygon(diamond, 4);
  }
  if (s.hover >= 0 && static_cast<size_t>(s.hover) < m.points.size()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 2));
    p.drawEllipse(at(m.points[static_cast<size_t>(s.hover)]), 8, 8);
  }
  p.restore();
}

// Photos as white squares with a black rim and a blue centre, drawn over the track so that each
// shows on a track of any colour.
void DrawPhotos(QPainter& p, const QRect& area, const MapScene& s) {
  p.save();
  p.setClipRect(area);
  p.setRenderHint(QPainter::Antialiasing, true);
  for (const PhotoMark& m : *s.photos) {
    const WorldPoint w = ToWorld(m.latitude, m.longitude);
    const QPointF c(area.left() + s.view.ScreenX(w.x), area.top() + s.view.ScreenY(w.y));
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(c.x() - 6, c.y() - 6, 12, 12));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 60, 220));
    p.drawEllipse(c, 3, 3);
  }
  p.restore();
}

void DrawScaleBar(QPainter& p, const QRect& area, const Viewport& v) {
  double lat = 0, lon = 0;
  FromWorld(v.centre, lat, lon);
  const double metresPerPixel = MetresPerWorldUnit(lat) / v.scale;
  const ScaleBar bar = ScaleBarFor(metresPerPixel, std::min(150, area.width() / 3));
  if (bar.pixels <= 0) return;
  const double x = area.left() + 12, y = area.bottom() - 14;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(QPointF(x, y), QPointF(x + bar.pixels, y));
  p.drawLine(QPointF(x, y - 5), QPointF(x, y));
  p.drawLine(QPointF(x + bar.pixels, y - 5), QPointF(x + bar.pixels, y));
  QFont f = p.font();
  f.setPixelSize(11);
  p.setFont(f);
  p.setPen(Qt::black);
  p.drawText(QPointF(x + 2, y - 4), QString::fromStdString(bar.label));
  p.restore();
}

void DrawLegend(QPainter& p, const QRect& area, double maxKmh) {
  const QRectF box(area.right() - 46, area.top() + 10, 36, 120);
  p.save();
  p.fillRect(box.adjusted(-4, -4, 4, 18), QColor(255, 255, 255, 220));
  QLinearGradient g(box.bottomLeft(), box.topLeft());
  for (int i = 0; i <= 8; ++i) g.setColorAt(i / 8.0, ToQColor(SpeedColour(maxKmh * i / 8, maxKmh)));
  p.fillRect(QRectF(box.left(), box.top(), 10, box.height()), g);
  QFont f = p.font();
  f.setPixelSize(10);
  p.setFont(f);
  p.setPen(kText);
  p.drawText(QPointF(box.left() + 12, box.top() + 8), QString::number(maxKmh, 'f', 0));
  p.drawText(QPointF(box.left() + 12, box.bottom()), "0");
  p.drawText(QPointF(box.left() - 2, box.bottom() + 14), "km/h");
  p.restore();
}

}  // namespace

void DrawMap(QPainter& p, const QRect& area, const MapScene& s) {
  DrawGraticule(p, area, s.view);
  if (s.tiles != nullptr) DrawTiles(p, area, s.view, *s.tiles);
  if (s.model != nullptr && s.levels != nullptr) DrawTrack(p, area, s);
  if (s.photos != nullptr) DrawPhotos(p, area, s);
  DrawScaleBar(p, area, s.view);
  QFont f = p.font();
  f.setPixelSize(11);
  p.setFont(f);
  if (s.tiles != nullptr && !s.tiles->Attribution().isEmpty()) {
    const QString text = s.tiles->Attribution();
    const QRectF r = p.boundingRect(QRectF(area), Qt::AlignRight | Qt::AlignBottom, text);
    p.fillRect(r.adjusted(-4, -2, 0, 0), QColor(255, 255, 255, 200));
    p.setPen(kText);
    p.drawText(r, Qt::AlignRight | Qt::AlignBottom, text);
  }
  if (!s.cursorText.isEmpty()) {
    const QRectF r = p.boundingRect(QRectF(area).adjusted(4, 4, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                                    s.cursorText);
    p.fillRect(r.adjusted(-2, -1, 2, 1), QColor(255, 255, 255, 200));
    p.setPen(kText);
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop, s.cursorText);
  }
  if (s.legend && s.model != nullptr && s.colourBy == ColourBy::Speed && s.model->maxSpeedKmh > 0)
    DrawLegend(p, area, s.model->maxSpeedKmh);
}

QRect ProfilePlot(const QRect& area) {
  return area.adjusted(52, 6, -8, -16);
}

void DrawProfile(QPainter& p, const QRect& area, const ProfileScene& s) {
  p.fillRect(area, Qt::white);
  const QRect plot = ProfilePlot(area);
  p.setPen(QPen(kGraticule, 1));
  p.drawRect(plot);
  QFont f = p.font();
  f.setPixelSize(10);
  p.setFont(f);
  const bool speed = s.value == ProfileValue::Speed;
  if (s.model == nullptr || plot.width() <= 2 || !(s.toUtc > s.fromUtc)) {
    p.setPen(kFaintText);
    p.drawText(plot, Qt::AlignCenter, speed ? "no speed" : "no height");
    return;
  }
  const ProfileColumns c = BuildProfile(*s.model, s.value, plot.width(), s.fromUtc, s.toUtc);
  auto xOf = [&](double t) {
    return plot.left() + (t - s.fromUtc) / (s.toUtc - s.fromUtc) * plot.width();
  };
  if (!std::isnan(s.selectFrom) && !std::isnan(s.selectTo)) {
    const double a = xOf(std::min(s.selectFrom, s.selectTo));
    const double b = xOf(std::max(s.selectFrom, s.selectTo));
    p.fillRect(QRectF(a, plot.top(), std::max(1.0, b - a), plot.height()), QColor(210, 215, 225));
  }
  float lo = c.minValue, hi = c.maxValue;
  if (speed) lo = 0;
  if (hi - lo < 1) hi = lo + 1;
  auto yOf = [&](double v) { return plot.bottom() - (v - lo) / (hi - lo) * (plot.height() - 1); };
  p.setPen(QPen(QColor(60, 60, 60), 1));
  bool anyValue = false;
  for (int col = 0; col < plot.width(); ++col) {
    const float a = c.low[static_cast<size_t>(col)], b = c.high[static_cast<size_t>(col)];
    if (std::isnan(a)) continue;
    anyValue = true;
    p.drawLine(QPointF(plot.left() + col + 0.5, yOf(a)),
               QPointF(plot.left() + col + 0.5, yOf(b) - 0.5));
  }
  p.setPen(kText);
  const QString unit = speed ? " km/h" : " m";
  if (!anyValue) {
    p.drawText(plot, Qt::AlignCenter, speed ? "no speed" : "no height");
  } else {
    p.drawText(QRect(area.left(), plot.top() - 2, 50, 12), Qt::AlignRight,
               QString::number(hi, 'f', 0) + unit);
    p.drawText(QRect(area.left(), plot.bottom() - 10, 50, 12), Qt::AlignRight,
               QString::number(lo, 'f', 0) + unit);
  }
  // Time labels at both ends, in the chosen zone.
  auto timeText = [&](double t) {
    const DateTimeParts d = DecodeDateTime(t + s.utcOffsetDays);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day, d.hour, d.minute);
  };
  p.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), 12), Qt::AlignLeft,
             timeText(s.fromUtc));
  p.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), 12), Qt::AlignRight,
             timeText(s.toUtc));
  if (s.hover >= 0 && static_cast<size_t>(s.hover) < s.model->points.size()) {
    const double t = s.model->points[static_cast<size_t>(s.hover)].time;
    if (!std::isnan(t)) {
      p.setPen(QPen(Qt::black, 1, Qt::DashLine));
      p.drawLine(QPointF(xOf(t), plot.top()), QPointF(xOf(t), plot.bottom()));
    }
  }
}

int ProfileHeight(int height) {
  return std::clamp(height / 6, 60, 160);
}

bool RenderTrackPng(const RecordStore& store, const PngRequest& request, std::string& error) {
  std::unique_ptr<QGuiApplication> app;
  if (QCoreApplication::instance() == nullptr) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quarnel";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  const TrackModel model = BuildTrackModel(store);
  if (model.points.empty()) {
    error = "no record with a position to draw";
    return false;
  }
  const TrackLevels levels(model);
  const int profileH = request.profiles ? ProfileHeight(request.height) : 0;
  const QRect mapArea(0, 0, request.width, request.height - 2 * profileH);
  MapScene scene;
  scene.model = &model;
  scene.levels = &levels;
  scene.legend = request.legend;
  scene.view.width = mapArea.width();
  scene.view.height = mapArea.height();
  scene.view.Fit(model.bounds, kFitMargin);
  std::unique_ptr<TileSource> tiles = MakeTileSource(
      request.tiles, QString::fromStdString(request.tileAttribution), DefaultTileCacheDir());
  if (tiles && !tiles->Problem().isEmpty()) {
    std::cerr << "quarnel: " << tiles->Problem().toStdString() << " (no tiles drawn)\n";
    tiles.reset();
  }
  scene.tiles = tiles.get();

  QImage image(request.width, request.height, QImage::Format_RGB32);
  auto paint = [&] {
    QPainter p(&image);
    DrawMap(p, mapArea, scene);
    if (request.profiles) {
      ProfileScene ps;
      ps.model = &model;
      TimeSpan(model, ps.fromUtc, ps.toUtc);
      ps.value = ProfileValue::Speed;
      DrawProfile(p, QRect(0, mapArea.bottom() + 1, request.width, profileH), ps);
      ps.value = ProfileValue::Height;
      DrawProfile(p, QRect(0, mapArea.bottom() + 1 + profileH, request.width, profileH), ps);
    }
  };
  paint();
  if (tiles && tiles->Pending() > 0) {
    // Online tiles of this view: wait for them, then draw again with what arrived.
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(tiles.get(), &TileSource::TileArrived, &loop, [&] {
      if (tiles->Pending() == 0) loop.quit();
    });
    timeout.start(kTileWaitMs);
    loop.exec();
    paint();
  }
  if (!image.save(QString::fromStdString(request.path), "PNG")) {
    error = "the picture could not be written";
    return false;
  }
  return true;
}

}  // namespace quarnel
