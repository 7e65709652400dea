/*
 * Shows a track from records or a file in a window whose map and two profile widgets hold no track
 * state of their own: each paint builds a scene from the window's model, levels, hover and
 * selection. Mouse input flows back through SetHover and SetSelectedRange, and ticks in the part
 * list flow back through SetTrackTicked and SetDayTicked. Every change of the selection ends in
 * SelectionMade, which rewrites the texts and title, repaints the map and both profiles, and sends
 * SelectionChanged once a change is finished. ShowRecords rebuilds the model first and resets the
 * selection and hover before the list and texts, which index into the model.
 */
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
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/track_files.h"
#include "common/message_box.h"
#include "gui/geotag_dialog.h"
#include "gui/tile_sources.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

// Passed to Viewport::Fit as its margin whenever the map is fitted to the track's bounds.
constexpr int kFitMargin = 24;
// The radius given to NearestPoint when the mouse moves over the map.
constexpr double kHoverPixels = 12;
// One standard wheel notch zooms by 1.25, two notches by 1.5625, and one notch backwards by 0.8.
constexpr double kWheelStep = 1.25;  // zoom factor of one wheel notch

// Adds the offset before decoding so that the parts are local time, then prints the offset as
// hours and minutes: 0.0625 days is 90 minutes, giving "UTC+01:30".
QString TimeText(double utc, double offsetDays) {
  if (std::isnan(utc)) return "no time";
  const DateTimeParts d = DecodeDateTime(utc + offsetDays);
  const int minutes = static_cast<int>(std::lround(offsetDays * 1440));
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d UTC%+03d:%02d", d.year, d.month, d.day,
                           d.hour, d.minute, d.second, minutes / 60, std::abs(minutes % 60));
}

// Decodes a whole day number on the same day scale as the times and prints only its date.
QString DayText(int32_t dayNumber) {
  const DateTimeParts d = DecodeDateTime(dayNumber);
  return QString::asprintf("%04d-%02d-%02d", d.year, d.month, d.day);
}

// Thousand-grouped count for the list, the selection text and the point totals.
QString Count(size_t n) {
  return QString::fromStdString(GroupThousands(static_cast<int64_t>(n)));
}

// The list items' roles: which part of the model an item ticks.
constexpr int kPartKindRole = Qt::UserRole;  // 1 track, 2 day
// The position of the item's track in model_.tracks or its day in model_.days, stored as
// qulonglong.
constexpr int kPartIndexRole = Qt::UserRole + 1;

// Case-insensitive extension test used by drag and drop; it accepts the same extensions as the
// open dialog's filter.
bool KnownTrackFile(const QString& path) {
  for (const char* ext : {".bin", ".csv", ".nmea", ".nma", ".gpx"})
    if (path.endsWith(ext, Qt::CaseInsensitive)) return true;
  return false;
}

}  // namespace

// The map: a Viewport the user pans and zooms, drawn with DrawMap from the window's state.
class TrackMapWidget : public QWidget {
 public:
  explicit TrackMapWidget(TrackViewWindow& owner) : QWidget(&owner), owner_(owner) {
    setMouseTracking(true);
    setMinimumSize(320, 240);
    setCursor(Qt::OpenHandCursor);
  }
  Viewport view;
  // False after ShowRecords until a fit with points has run.
  bool fitted = false;
  bool moved = false;  // panned or zoomed by the user since the last fit

  // Sets the viewport size before fitting so that the bounds fit the widget's current size;
  // clearing moved lets later resizes refit.
  void Fit() {
    view.width = width();
    view.height = height();
    view.Fit(owner_.Model().bounds, kFitMargin);
    fitted = true;
    moved = false;
    update();
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // A track the user has not moved stays fitted (the window and the list beside the map settle
    // their sizes after the first fit); otherwise the world point at the centre stays there.
    view.width = width();
    view.height = height();
    // An empty model is never fitted, so fitted stays false until a track with points arrives.
    if ((!fitted || !moved) && !owner_.Model().points.empty()) Fit();
  }
  // The selection is copied into a local because Selection() returns by value and the scene keeps
  // only a pointer, valid for the DrawMap call.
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
    // A pointer only when photos exist, since a null pointer means no photos to DrawMap.
    if (!owner_.PhotoMarks().empty()) s.photos = &owner_.PhotoMarks();
    const TrackSelection selection = owner_.Selection();
    // Left null when the selection excludes nothing, so every point is drawn in colour.
    if (selection.Any()) s.selection = &selection;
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
      // Set only when the pointer really moved, so a click without motion keeps the track
      // refitting on resize.
      moved = moved || pos != last_;
      last_ = pos;
    }
    double lat = 0, lon = 0;
    // The cursor's world position is converted back to degrees on every move, during a drag too.
    FromWorld(view.ToWorldPoint(pos.x(), pos.y()), lat, lon);
    cursorText_ = QString::asprintf("%.6f, %.6f", lat, lon);
    owner_.SetHover(
        NearestPoint(owner_.Model(), owner_.Levels(), view, pos.x(), pos.y(), kHoverPixels));
    update();
  }
  void wheelEvent(QWheelEvent* e) override {
    // angleDelta counts 120 per standard notch; a touchpad's 60 gives half a notch and a factor of
    // about 1.118. Scrolling with no vertical part is ignored.
    const double notches = e->angleDelta().y() / 120.0;
    if (notches == 0) return;
    view.ZoomAround(e->position().x(), e->position().y(), std::pow(kWheelStep, notches));
    // Marks the view as moved so that resizes keep this zoom instead of refitting.
    moved = true;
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

// One profile (speed or height) over the model's time span; hovering marks the point at that time,
// and a drag selects a time range.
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
  // During a drag the range is sent unfinished, so it is neither narrowed nor announced until
  // release.
  void mouseMoveEvent(QMouseEvent* e) override {
    const double t = TimeAt(e->position().x());
    // NaN when the model has no time span, so there is no hover and no drag preview.
    if (std::isnan(t)) return;
    if (!std::isnan(dragFrom_)) owner_.SetSelectedRange(dragFrom_, t, false);
    owner_.SetHover(PointAtTime(owner_.Model(), t));
  }
  void mousePressEvent(QMouseEvent* e) override {
    // dragFrom_ may be NaN here, which disables the drag.
    if (e->button() == Qt::LeftButton) dragFrom_ = TimeAt(e->position().x());
  }
  // A real drag sends the finished range; a release at the pressed column re-sends whatever range
  // the selection now holds as finished, which narrows it and announces it.
  void mouseReleaseEvent(QMouseEvent* e) override {
    const double t = TimeAt(e->position().x());
    if (!std::isnan(dragFrom_) && !std::isnan(t) && t != dragFrom_)
      owner_.SetSelectedRange(dragFrom_, t);
    else if (!std::isnan(dragFrom_))
      owner_.SetSelectedRange(owner_.Selection().fromUtc, owner_.Selection().toUtc);
    dragFrom_ = kNaN;
  }
  // Clears only the time range; unticked tracks and days stay out.
  void mouseDoubleClickEvent(QMouseEvent*) override {
    dragFrom_ = kNaN;
    owner_.SetSelectedRange(kNaN, kNaN);
  }

 private:
  // Rebuilt on every paint and every TimeAt call, so the pixel-to-time mapping is the same one the
  // profile is drawn with.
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
    // The negated comparison also rejects NaN bounds, not just an empty or reversed span.
    if (!(s.toUtc > s.fromUtc)) return kNaN;
    const QRect plot = ProfilePlot(rect());
    // Plot left 50 and width 200 put x 150 at f 0.5, the middle of the span; columns outside the
    // plot clamp to its ends, and max avoids a division by zero.
    const double f = std::clamp((x - plot.left()) / std::max(1, plot.width()), 0.0, 1.0);
    return s.fromUtc + f * (s.toUtc - s.fromUtc);
  }

  TrackViewWindow& owner_;
  ProfileValue value_;
  // NaN while no drag is in progress.
  double dragFrom_ = kNaN;
};

TrackViewWindow::TrackViewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle("Track view");
  setObjectName("TrackView");
  setAcceptDrops(true);
  resize(900, 720);
  // Taken once, here: an offset of 7200 s becomes 0.0833 days.
  utcOffsetDays_ = QDateTime::currentDateTime().offsetFromUtc() / 86400.0;

  auto* open = new QPushButton("Open...", this);
  auto* fit = new QPushButton("Fit track", this);
  auto* geotag = new QPushButton("&Geotag...", this);
  geotag->setObjectName("ButtonGeotag");
  geotag->setToolTip("Put the track's positions into photos (Ctrl+G)");
  colourBy_ = new QComboBox(this);
  // The item order must match the ColourBy enumerators, because Colouring casts the index.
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
  parts_ = new QListWidget(this);
  parts_->setObjectName("TrackParts");
  parts_->setToolTip(
      "Untick tracks or days to leave them out; Save and KMZ/GPX write what stays "
      "ticked (for the downloaded log).");
  selectionText_ = new QLabel(this);
  selectionText_->setObjectName("SelectionText");
  selectionText_->setWordWrap(true);
  clearSelection_ = new QPushButton("Clear selection", this);
  clearSelection_->setObjectName("ClearSelection");
  clearSelection_->setEnabled(false);
  speed_ = new TrackProfileWidget(*this, ProfileValue::Speed);
  height_ = new TrackProfileWidget(*this, ProfileValue::Height);
  map_->setObjectName("TrackMap");
  speed_->setObjectName("SpeedProfile");
  height_->setObjectName("HeightProfile");
  info_ = new QLabel(this);
  info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_ = new QLabel(this);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(map_);
  split->addWidget(parts_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 0);
  split->setSizes({660, 230});
  auto* selectionRow = new QHBoxLayout;
  selectionRow->addWidget(selectionText_, 1);
  selectionRow->addWidget(clearSelection_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(split, 1);
  layout->addWidget(speed_);
  layout->addWidget(height_);
  layout->addLayout(selectionRow);
  layout->addWidget(info_);
  layout->addWidget(status_);

  connect(open, &QPushButton::clicked, this, [this] { ChooseFile(); });
  connect(fit, &QPushButton::clicked, this, [this] { map_->Fit(); });
  connect(geotag, &QPushButton::clicked, this, [this] { OpenGeotag(); });
  auto* geotagKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
  connect(geotagKey, &QShortcut::activated, this, [this] { OpenGeotag(); });
  connect(colourBy_, &QComboBox::currentIndexChanged, this, [this] { map_->update(); });
  // editingFinished (Enter or focus loss), so the tile source is not rebuilt on every keystroke.
  connect(tileEdit_, &QLineEdit::editingFinished, this,
          [this] { SetTileSource(tileEdit_->text().trimmed()); });
  connect(clearSelection_, &QPushButton::clicked, this, [this] { ClearSelection(); });
  // FillPartList blocks signals, so this runs only for user ticks; headings carry no kind data,
  // read as 0, and are ignored.
  connect(parts_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    const bool ticked = item->checkState() == Qt::Checked;
    const size_t index = item->data(kPartIndexRole).toULongLong();
    if (item->data(kPartKindRole).toInt() == 1) SetTrackTicked(index, ticked);
    if (item->data(kPartKindRole).toInt() == 2) SetDayTicked(index, ticked);
  });
  // The model is still empty, so the info line shows the open-a-file hint.
  UpdateInfo();
}

// Defined here, where TileSource is complete, so that the unique_ptr can destroy it.
TrackViewWindow::~TrackViewWindow() = default;

QWidget* TrackViewWindow::MapWidget() const {
  return map_;
}

ColourBy TrackViewWindow::Colouring() const {
  return static_cast<ColourBy>(colourBy_->currentIndex());
}

// The levels are built from the new model, and the selection and hover are reset before
// FillPartList and the texts read them against that model.
void TrackViewWindow::ShowRecords(const RecordStore& store, const QString& title, bool decodedLog) {
  model_ = BuildTrackModel(store, {utcOffsetDays_});
  geotagTrack_.clear();
  // The geotagging track is taken from the records themselves, apart from the view's model.
  AppendTrackPoints(store, geotagTrack_);
  trackTitle_ = title;
  levels_ = TrackLevels(model_);
  // The previous selection's tick vectors are sized for the old model, so they must not survive.
  selection_ = {};
  hover_ = -1;
  decodedLog_ = decodedLog;
  title_ = title;
  FillPartList();
  status_->setText(QString("%1 points, %2 tracks, %3 waypoints")
                       .arg(model_.points.size())
                       .arg(model_.tracks.size())
                       .arg(model_.waypoints.size()));
  // Fitted now when the map is on the screen, else when it gets its size.
  map_->fitted = false;
  if (map_->isVisible() && !model_.points.empty()) map_->Fit();
  // Announced as finished even though the selection is now empty, so listeners drop any previous
  // one.
  SelectionMade(true);
  emit TrackShown();
}

bool TrackViewWindow::OpenFile(const QString& path) {
  RecordStore store;
  std::string error;
  // Raw logs are decoded with the settings given through SetSettingsArgs.
  if (!ReadTrackFile(path.toStdString(), settingsArgs_, store, error)) {
    status_->setText(QString::fromStdString(error));
    return false;
  }
  ShowRecords(store, QFileInfo(path).fileName());
  return true;
}

void TrackViewWindow::SetTileSource(const QString& text, const QString& attribution) {
  // Updates the edit when the call comes from elsewhere; it is left alone when the text already
  // matches.
  if (tileEdit_->text() != text) tileEdit_->setText(text);
  tiles_ = MakeTileSource(text.toStdString(), attribution, DefaultTileCacheDir());
  // A source with a problem is reported in the status line and dropped, so Tiles() gives the map
  // none and it draws the graticule.
  if (tiles_ && !tiles_->Problem().isEmpty()) {
    status_->setText(tiles_->Problem());
    tiles_.reset();
  }
  // Each arriving tile repaints the map; qOverload picks the update taking no arguments.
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
  // Created on first use and reused afterwards.
  if (geotag_ == nullptr) geotag_ = new GeotagDialog(*this);
  geotag_->Open();
}

void TrackViewWindow::SetHover(long point) {
  // Skips the repaint of all three widgets while the mouse stays over the same point.
  if (point == hover_) return;
  hover_ = point;
  UpdateInfo();
  map_->update();
  speed_->update();
  height_->update();
}

// Dragging right to left from 10.5 to 10.2 gives from 10.2 and to 10.5; if either end is NaN, the
// range is removed.
void TrackViewWindow::SetSelectedRange(double fromUtc, double toUtc, bool finished) {
  const bool none = std::isnan(fromUtc) || std::isnan(toUtc);
  double from = none ? kNaN : std::min(fromUtc, toUtc);
  double to = none ? kNaN : std::max(fromUtc, toUtc);
  // Only the finished range is narrowed, so the live drag shows the raw range under the mouse.
  if (finished && !none) NarrowToPoints(model_, from, to);
  selection_.fromUtc = from;
  selection_.toUtc = to;
  SelectionMade(finished);
}

// An empty tick vector means every track is ticked; it is filled with true at the first untick and
// emptied again once all are ticked, so an empty vector keeps meaning nothing is excluded.
void TrackViewWindow::SetTrackTicked(size_t track, bool ticked) {
  if (track >= model_.tracks.size()) return;
  if (selection_.tracks.empty()) selection_.tracks.assign(model_.tracks.size(), true);
  selection_.tracks[track] = ticked;
  if (std::find(selection_.tracks.begin(), selection_.tracks.end(), false) ==
      selection_.tracks.end())
    selection_.tracks.clear();
  SelectionMade(true);
}

// Same empty-means-all rule as SetTrackTicked, for days.
void TrackViewWindow::SetDayTicked(size_t day, bool ticked) {
  if (day >= model_.days.size()) return;
  if (selection_.days.empty()) selection_.days.assign(model_.days.size(), true);
  selection_.days[day] = ticked;
  if (std::find(selection_.days.begin(), selection_.days.end(), false) == selection_.days.end())
    selection_.days.clear();
  SelectionMade(true);
}

void TrackViewWindow::ClearSelection() {
  selection_ = {};
  // The list is refilled because its items would otherwise still show the old unticks.
  FillPartList();
  SelectionMade(true);
}

// Joins the parts that exclude something, such as "Selected: 3 of 5 tracks (n of m points)", where
// the point count comes from SelectedRecords.
QString TrackViewWindow::SelectionText() const {
  if (!selection_.Any()) return {};
  QStringList what;
  if (!std::isnan(selection_.fromUtc))
    what << TimeText(selection_.fromUtc, utcOffsetDays_) + " to " +
                TimeText(selection_.toUtc, utcOffsetDays_);
  const auto ticked = [](const std::vector<bool>& flags) {
    return static_cast<size_t>(std::count(flags.begin(), flags.end(), true));
  };
  if (!selection_.tracks.empty())
    what << QString("%1 of %2 tracks")
                .arg(Count(ticked(selection_.tracks)), Count(model_.tracks.size()));
  if (!selection_.days.empty())
    what << QString("%1 of %2 days").arg(Count(ticked(selection_.days)), Count(model_.days.size()));
  return "Selected: " + what.join(", ") +
         QString(" (%1 of %2 points)")
             .arg(Count(SelectedRecords(model_, selection_).size()), Count(model_.points.size()));
}

// With nothing selected the line shows a hint, but only for an opened file with points; for the
// downloaded log it stays empty.
void TrackViewWindow::SelectionMade(bool finished) {
  const QString text = SelectionText();
  clearSelection_->setEnabled(selection_.Any());
  if (text.isEmpty())
    selectionText_->setText(decodedLog_ || model_.points.empty()
                                ? QString()
                                : QString("Drag across a profile or untick tracks to select."));
  else
    selectionText_->setText(text + (decodedLog_ ? "; Save and KMZ/GPX write only these."
                                                : "; a save writes the downloaded log, not "
                                                  "this file."));
  // The title says it too, so that it shows on the task bar and to tools that read titles.
  setWindowTitle("Track view - " + title_ + (text.isEmpty() ? QString() : " - " + text));
  UpdateInfo();
  map_->update();
  speed_->update();
  height_->update();
  if (finished) emit SelectionChanged();
}

void TrackViewWindow::FillPartList() {
  // Blocks itemChanged while the items are built and ticked, so that building does not call
  // SetTrackTicked. Each item starts ticked, which matches an empty selection, so callers clear
  // the selection first.
  const QSignalBlocker quiet(parts_);
  parts_->clear();
  const auto heading = [this](const QString& text) {
    auto* item = new QListWidgetItem(text, parts_);
    item->setFlags(Qt::ItemIsEnabled);
    QFont bold = item->font();
    bold.setBold(true);
    item->setFont(bold);
  };
  const auto tick = [this](const QString& text, int kind, size_t index) {
    auto* item = new QListWidgetItem(text, parts_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    item->setData(kPartKindRole, kind);
    item->setData(kPartIndexRole, static_cast<qulonglong>(index));
  };
  if (model_.points.empty()) return;
  heading("Tracks");
  for (size_t i = 0; i < model_.tracks.size(); ++i) {
    const TrackPart& t = model_.tracks[i];
    QString when;
    // Tracks without times get no time text; otherwise the label is the 1-based number, the start
    // month/day with start and end hour:minute, and the point count.
    if (!std::isnan(t.startUtc)) {
      const DateTimeParts a = DecodeDateTime(t.startUtc + utcOffsetDays_);
      const DateTimeParts b = DecodeDateTime(t.endUtc + utcOffsetDays_);
      when = QString::asprintf(" %02d/%02d %02d:%02d-%02d:%02d", a.month, a.day, a.hour, a.minute,
                               b.hour, b.minute);
    }
    tick(QString("%1.%2 (%3)").arg(i + 1).arg(when, Count(t.count)), 1, i);
  }
  heading("Days");
  for (size_t i = 0; i < model_.days.size(); ++i)
    tick(QString("%1 (%2)").arg(DayText(model_.days[i].dayNumber), Count(model_.days[i].count)), 2,
         i);
}

void TrackViewWindow::UpdateInfo() {
  QString text;
  // The index is checked against the current model, since hover may be -1 or left over; NaN values
  // and negative satellite counts are left out.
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
  info_->setText(text);
}

void TrackViewWindow::ChooseFile() {
  const QString path = QFileDialog::getOpenFileName(
      this, "Open a track", {}, "Tracks (*.bin *.csv *.nmea *.nma *.gpx);;All files (*)");
  if (!path.isEmpty()) OpenFile(path);
}

void TrackViewWindow::dragEnterEvent(QDragEnterEvent* e) {
  // Accepts the drag when any dropped URL is a local file with a known track extension.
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
