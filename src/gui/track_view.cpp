#include "gui/track_view.h"

#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "app/track_files.h"
#include "gui/geotag_dialog.h"
#include "gui/tile_sources.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr int kFitMargin = 24;
constexpr double kHoverPixels = 12;
constexpr double kWheelStep = 1.25;  // zoom factor of one wheel notch

QString TimeText(double utc, double offsetDays) {
  if (std::isnan(utc)) return "no time";
  const DateTimeParts d = DecodeDateTime(utc + offsetDays);
  const int minutes = static_cast<int>(std::lround(offsetDays * 1440));
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d UTC%+03d:%02d", d.year, d.month, d.day,
                           d.hour, d.minute, d.second, minutes / 60, std::abs(minutes % 60));
}

bool KnownTrackFile(const QString& path) {
  for (const char* ext : {".bin", ".csv", ".nmea", ".nma", ".gpx"})
    if (path.endsWith(ext, Qt::CaseInsensitive)) return true;
  return false;
}

}  // namespace

class TrackMapWidget : public QWidget {
 public:
  explicit TrackMapWidget(TrackViewWindow& owner) : QWidget(&owner), owner_(owner) {
    setMouseTracking(true);
    setMinimumSize(320, 240);
    setCursor(Qt::OpenHandCursor);
  }
  Viewport view;
  bool fitted = false;

  void Fit() {
    view.width = width();
    view.height = height();
    view.Fit(owner_.Model().bounds, kFitMargin);
    fitted = true;
    update();
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The world point at the centre stays there.
    view.width = width();
    view.height = height();
    if (!fitted && !owner_.Model().points.empty()) Fit();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    MapScene s;
    s.model = &owner_.Model();
    s.levels = &owner_.Levels();
    view.width = width();
    view.height = height();
    s.view = view;
    s.colourBy = owner_.Colouring();
    s.hover = owner_.Hover();
    s.tiles = owner_.Tiles();
    s.cursorText = cursorText_;
    if (!owner_.PhotoMarks().empty()) s.photos = &owner_.PhotoMarks();
    DrawMap(p, rect(), s);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    last_ = e->position();
    dragging_ = true;
    setCursor(Qt::ClosedHandCursor);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPointF pos = e->position();
    if (dragging_) {
      view.Pan(pos.x() - last_.x(), pos.y() - last_.y());
      last_ = pos;
    }
    double lat = 0, lon = 0;
    FromWorld(view.ToWorldPoint(pos.x(), pos.y()), lat, lon);
    cursorText_ = QString::asprintf("%.6f, %.6f", lat, lon);
    owner_.SetHover(
        NearestPoint(owner_.Model(), owner_.Levels(), view, pos.x(), pos.y(), kHoverPixels));
    update();
  }
  void wheelEvent(QWheelEvent* e) override {
    const double notches = e->angleDelta().y() / 120.0;
    if (notches == 0) return;
    view.ZoomAround(e->position().x(), e->position().y(), std::pow(kWheelStep, notches));
    update();
  }
  void leaveEvent(QEvent*) override {
    cursorText_.clear();
    update();
  }

 private:
  TrackViewWindow& owner_;
  QPointF last_;
  bool dragging_ = false;
  QString cursorText_;
};

class TrackProfileWidget : public QWidget {
 public:
  TrackProfileWidget(TrackViewWindow& owner, ProfileValue value)
      : QWidget(&owner), owner_(owner), value_(value) {
    setMouseTracking(true);
    setMinimumHeight(70);
    setMaximumHeight(140);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    ProfileScene s = Scene();
    DrawProfile(p, rect(), s);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const double t = TimeAt(e->position().x());
    if (std::isnan(t)) return;
    if (!std::isnan(dragFrom_)) owner_.SetSelectedRange(dragFrom_, t);
    owner_.SetHover(PointAtTime(owner_.Model(), t));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) dragFrom_ = TimeAt(e->position().x());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const double t = TimeAt(e->position().x());
    if (!std::isnan(dragFrom_) && !std::isnan(t) && t != dragFrom_)
      owner_.SetSelectedRange(dragFrom_, t);
    dragFrom_ = kNaN;
  }
  void mouseDoubleClickEvent(QMouseEvent*) override { owner_.SetSelectedRange(kNaN, kNaN); }

 private:
  ProfileScene Scene() const {
    ProfileScene s;
    s.model = &owner_.Model();
    s.value = value_;
    TimeSpan(owner_.Model(), s.fromUtc, s.toUtc);
    s.utcOffsetDays = owner_.UtcOffsetDays();
    s.hover = owner_.Hover();
    const TrackSelection sel = owner_.Selection();
    s.selectFrom = sel.fromUtc;
    s.selectTo = sel.toUtc;
    return s;
  }
  // The time under a pixel column, limited to the plot; NaN without times.
  double TimeAt(double x) const {
    const ProfileScene s = Scene();
    if (!(s.toUtc > s.fromUtc)) return kNaN;
    const QRect plot = ProfilePlot(rect());
    const double f = std::clamp((x - plot.left()) / std::max(1, plot.width()), 0.0, 1.0);
    return s.fromUtc + f * (s.toUtc - s.fromUtc);
  }

  TrackViewWindow& owner_;
  ProfileValue value_;
  double dragFrom_ = kNaN;
};

TrackViewWindow::TrackViewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle("Track view");
  setObjectName("TrackView");
  setAcceptDrops(true);
  resize(900, 720);
  utcOffsetDays_ = QDateTime::currentDateTime().offsetFromUtc() / 86400.0;

  auto* open = new QPushButton("Open...", this);
  auto* fit = new QPushButton("Fit track", this);
  auto* geotag = new QPushButton("&Geotag...", this);
  geotag->setObjectName("ButtonGeotag");
  geotag->setToolTip("Put the track's positions into photos (Ctrl+G)");
  colourBy_ = new QComboBox(this);
  colourBy_->addItems({"Colour by speed", "Colour by track", "Colour by day", "Colour by fix"});
  tileEdit_ = new QLineEdit(this);
  tileEdit_->setPlaceholderText("Map tiles: a folder {z}/{x}/{y}.png, an .mbtiles file or a URL");
  tileEdit_->setToolTip(
      "Empty: a plain graticule, no network. An online tile server is used only when its URL "
      "template (with {z}, {x}, {y}) is entered here; tiles are kept under "
      "$XDG_CACHE_HOME/Quarnel/tiles.");
  auto* top = new QHBoxLayout;
  top->addWidget(open);
  top->addWidget(fit);
  top->addWidget(geotag);
  top->addWidget(colourBy_);
  top->addWidget(tileEdit_, 1);

  map_ = new TrackMapWidget(*this);
  speed_ = new TrackProfileWidget(*this, ProfileValue::Speed);
  height_ = new TrackProfileWidget(*this, ProfileValue::Height);
  map_->setObjectName("TrackMap");
  speed_->setObjectName("SpeedProfile");
  height_->setObjectName("HeightProfile");
  info_ = new QLabel(this);
  info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_ = new QLabel(this);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(map_, 1);
  layout->addWidget(speed_);
  layout->addWidget(height_);
  layout->addWidget(info_);
  layout->addWidget(status_);

  connect(open, &QPushButton::clicked, this, [this] { ChooseFile(); });
  connect(fit, &QPushButton::clicked, this, [this] { map_->Fit(); });
  connect(geotag, &QPushButton::clicked, this, [this] { OpenGeotag(); });
  auto* geotagKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
  connect(geotagKey, &QShortcut::activated, this, [this] { OpenGeotag(); });
  connect(colourBy_, &QComboBox::currentIndexChanged, this, [this] { map_->update(); });
  connect(tileEdit_, &QLineEdit::editingFinished, this,
          [this] { SetTileSource(tileEdit_->text().trimmed()); });
  UpdateInfo();
}

TrackViewWindow::~TrackViewWindow() = default;

QWidget* TrackViewWindow::MapWidget() const {
  return map_;
}

ColourBy TrackViewWindow::Colouring() const {
  return static_cast<ColourBy>(colourBy_->currentIndex());
}

void TrackViewWindow::ShowRecords(const RecordStore& store, const QString& title) {
  model_ = BuildTrackModel(store, {utcOffsetDays_});
  geotagTrack_.clear();
  AppendTrackPoints(store, geotagTrack_);
  trackTitle_ = title;
  levels_ = TrackLevels(model_);
  selection_ = {};
  hover_ = -1;
  setWindowTitle("Track view - " + title);
  status_->setText(QString("%1 points, %2 tracks, %3 waypoints")
                       .arg(model_.points.size())
                       .arg(model_.tracks.size())
                       .arg(model_.waypoints.size()));
  // Fitted now when the map is on the screen, else when it gets its size.
  map_->fitted = false;
  if (map_->isVisible() && !model_.points.empty()) map_->Fit();
  UpdateInfo();
  speed_->update();
  height_->update();
  emit SelectionChanged();
  emit TrackShown();
}

bool TrackViewWindow::OpenFile(const QString& path) {
  RecordStore store;
  std::string error;
  if (!ReadTrackFile(path.toStdString(), settingsArgs_, store, error)) {
    status_->setText(QString::fromStdString(error));
    return false;
  }
  ShowRecords(store, QFileInfo(path).fileName());
  return true;
}

void TrackViewWindow::SetTileSource(const QString& text, const QString& attribution) {
  if (tileEdit_->text() != text) tileEdit_->setText(text);
  tiles_ = MakeTileSource(text.toStdString(), attribution, DefaultTileCacheDir());
  if (tiles_ && !tiles_->Problem().isEmpty()) {
    status_->setText(tiles_->Problem());
    tiles_.reset();
  }
  if (tiles_) connect(tiles_.get(), &TileSource::TileArrived, map_, qOverload<>(&QWidget::update));
  map_->update();
}

void TrackViewWindow::SetPhotoMarks(std::vector<PhotoMark> marks) {
  photoMarks_ = std::move(marks);
  map_->update();
}

void TrackViewWindow::OpenGeotag() {
  show();
  raise();
  if (geotag_ == nullptr) geotag_ = new GeotagDialog(*this);
  geotag_->Open();
}

void TrackViewWindow::SetHover(long point) {
  if (point == hover_) return;
  hover_ = point;
  UpdateInfo();
  map_->update();
  speed_->update();
  height_->update();
}

void TrackViewWindow::SetSelectedRange(double fromUtc, double toUtc) {
  selection_.fromUtc = std::isnan(fromUtc) || std::isnan(toUtc) ? kNaN : std::min(fromUtc, toUtc);
  selection_.toUtc = std::isnan(fromUtc) || std::isnan(toUtc) ? kNaN : std::max(fromUtc, toUtc);
  UpdateInfo();
  speed_->update();
  height_->update();
  emit SelectionChanged();
}

void TrackViewWindow::UpdateInfo() {
  QString text;
  if (hover_ >= 0 && static_cast<size_t>(hover_) < model_.points.size()) {
    const TrackPoint& p = model_.points[static_cast<size_t>(hover_)];
    text = TimeText(p.time, utcOffsetDays_) +
           QString::asprintf("   %.6f, %.6f", p.latitude, p.longitude);
    if (!std::isnan(p.heightM)) text += QString::asprintf("   height %.1f m", p.heightM);
    if (!std::isnan(p.speedKmh)) text += QString::asprintf("   speed %.1f km/h", p.speedKmh);
    if (!std::isnan(p.hdop)) text += QString::asprintf("   HDOP %.2f", p.hdop);
    if (p.satsUsed >= 0) text += QString("   %1 satellites").arg(p.satsUsed);
  } else if (model_.points.empty()) {
    text = "Open a .bin, .csv, .nmea or .gpx file, or drop one here.";
  }
  if (!std::isnan(selection_.fromUtc)) {
    text += QString("\nSelected: %1 to %2, %3 points")
                .arg(TimeText(selection_.fromUtc, utcOffsetDays_),
                     TimeText(selection_.toUtc, utcOffsetDays_))
                .arg(SelectedRecords(model_, selection_).size());
  }
  info_->setText(text);
}

void TrackViewWindow::ChooseFile() {
  const QString path = QFileDialog::getOpenFileName(
      this, "Open a track", {}, "Tracks (*.bin *.csv *.nmea *.nma *.gpx);;All files (*)");
  if (!path.isEmpty()) OpenFile(path);
}

void TrackViewWindow::dragEnterEvent(QDragEnterEvent* e) {
  for (const QUrl& url : e->mimeData()->urls())
    if (url.isLocalFile() && KnownTrackFile(url.toLocalFile())) {
      e->acceptProposedAction();
      return;
    }
}

void TrackViewWindow::dropEvent(QDropEvent* e) {
  for (const QUrl& url : e->mimeData()->urls())
    if (url.isLocalFile() && KnownTrackFile(url.toLocalFile()) && OpenFile(url.toLocalFile())) {
      e->acceptProposedAction();
      return;
    }
}

}  // namespace quarnel
