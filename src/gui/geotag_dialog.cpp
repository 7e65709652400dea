/*
 * Builds the geotag dialog's widgets and wires them to a GeotagSession that holds all photos, the
 * track, the choices and the writing. Edits to the zone, offset and gap fields and the option
 * boxes are parsed into GeotagChoices by ApplyChoices. Refresh rebuilds the list from the
 * session's rows, pushes matched positions to the track view as photo marks, and sets the status
 * line and the Write button. Writing is driven by a zero-interval single-shot timer that writes
 * one row per timeout, with the inputs disabled until FinishWriting. A track shown in the view
 * during writing is deferred through trackStale_, and the three file choosers share one remembered
 * folder.
 */
#include "gui/geotag_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/track_files.h"
#include "export/track_filter.h"
#include "gui/qt_text.h"
#include "gui/track_view.h"
#include "platform/clock.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

// Column indices of the photo list; kColumns is their count, used both for setColumnCount and for
// colouring every cell of a row.
enum Column { kPhotoColumn, kTimeColumn, kPositionColumn, kColumns };

// A function-local static built on first use and shared by every dialog; the session's
// local-to-UTC conversion in the constructor calls through it.
const Clock& SystemClock() {
  static const RealClock clock;
  return clock;
}

// The folder the choosers open in: where the last choice was made.
QString& LastFolder() {
  // Function-local static, so the folder outlives a dialog for the rest of the program's run; it
  // is empty until a chooser returns a choice, and the photo, folder and track choosers all read
  // and set it.
  static QString folder;
  return folder;
}

// Each extension is listed in lower and upper case so that file systems that match case still show
// both forms: "jpg" gives "*.jpg *.JPG". The ";;" separates this filter from "All files" in Qt's
// filter string.
QString PhotoFilter() {
  QStringList patterns;
  for (const char* ext : {"jpg", "jpeg", "jpe", "tif", "tiff", "png", "webp", "dng", "cr2", "cr3",
                          "crw", "nef",  "nrw", "arw", "srf",  "sr2", "orf",  "rw2", "raf", "pef",
                          "srw", "mrw",  "3fr", "erf", "kdc",  "dcr", "x3f",  "rwl", "iiq"}) {
    patterns << QString("*.") + ext << QString("*.") + QString(ext).toUpper();
  }
  return "Photos (" + patterns.join(' ') + ");;All files (*)";
}

QString SecondsText(double seconds) {
  if (std::fabs(seconds - std::round(seconds)) < 5e-4)
    return QString::number(static_cast<long long>(std::llround(seconds)));
  return QString::number(seconds, 'f', 3);
}

// toStdString yields UTF-8, the form the session's paths take.
std::vector<std::string> ToPaths(const QStringList& list) {
  std::vector<std::string> out;
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

}  // namespace

// The QDialog parent is the track view, so the dialog is deleted with it; the session gets a
// converter from local days to UTC.
GeotagDialog::GeotagDialog(TrackViewWindow& owner)
    : QDialog(&owner),
      owner_(owner),
      session_([](double local) { return SystemClock().UtcFromLocalDays(local); }) {
  setWindowTitle("Geotag photos");
  setObjectName("GeotagDialog");
  setSizeGripEnabled(true);

  // Widgets in the order Tab visits them.
  auto* photosLabel = new QLabel("Photos:", this);
  auto* addPhotos = new QPushButton("Add &photos...", this);
  auto* addFolder = new QPushButton("Add &folder...", this);
  auto* clear = new QPushButton("C&lear photos", this);
  auto* trackLabel = new QLabel("Track:", this);
  auto* openTracks = new QPushButton("Open &track files...", this);
  openTracks->setToolTip(
      "Shows these files (.bin, .csv, .nmea, .gpx) in the track view in place of its track; the "
      "photos are matched against the track the view shows.");
  // Selectable so the track's title and time range can be copied.
  trackLabel_ = new QLabel(this);
  trackLabel_->setObjectName("GeotagTrack");
  trackLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  zone_ = new QLineEdit(this);
  zone_->setObjectName("GeotagZone");
  zone_->setPlaceholderText("the photo's own, else local");
  // Wide enough for the whole placeholder hint, plus 20 pixels for the frame and margins.
  zone_->setMinimumWidth(zone_->fontMetrics().horizontalAdvance(zone_->placeholderText()) + 20);
  zone_->setToolTip(
      "The zone the camera's clock was set to: +09:00, -05:30, UTC, or local (this computer's "
      "zone with its summer time). Empty: the zone the photo records (OffsetTimeOriginal), else "
      "local.");
  offset_ = new QLineEdit(this);
  offset_->setObjectName("GeotagOffset");
  offset_->setPlaceholderText("0");
  offset_->setToolTip(
      "Seconds added to the camera's time: +30 for a camera 30 s slow, -90 for one 90 s fast.");
  maxGap_ = new QLineEdit(this);
  maxGap_->setObjectName("GeotagMaxGap");
  maxGap_->setPlaceholderText("300");
  maxGap_->setToolTip(
      "A photo farther than this from every track point gets no position: seconds, or 5m, 1h.");
  clockShows_ = new QLineEdit(this);
  clockShows_->setObjectName("GeotagClockShows");
  clockShows_->setPlaceholderText("HH:MM:SS");
  clockShows_->setToolTip(
      "For a photo of a clock (the logger's or a phone's): choose it in the list and type the "
      "time the clock shows in it, then \"Use as offset\". The time is read in the camera's zone "
      "unless a zone follows it (23:59:30 UTC, 08:59:30+09:00).");
  setOffset_ = new QPushButton("Use as offs&et", this);
  sidecar_ = new QCheckBox("XMP si&decar", this);
  sidecar_->setToolTip(
      "Write NAME.EXT.xmp beside each photo instead of changing it (raw photos always get one).");
  overwrite_ = new QCheckBox("&Replace positions", this);
  overwrite_->setToolTip("Photos that hold a position already get the new one; off: they keep it.");
  keepTime_ = new QCheckBox("&Keep file times", this);
  keepTime_->setToolTip("Written photos keep their modification time.");

  list_ = new QTreeWidget(this);
  list_->setObjectName("GeotagList");
  list_->setColumnCount(kColumns);
  list_->setHeaderLabels({"Photo", "Capture time", "Position or reason"});
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  // Without this, Tab would step between list items and never leave the list, so the buttons after
  // it could not be reached from the keyboard.
  list_->setTabKeyNavigation(false);
  list_->header()->setSectionResizeMode(kPhotoColumn, QHeaderView::ResizeToContents);
  list_->header()->setSectionResizeMode(kTimeColumn, QHeaderView::ResizeToContents);
  list_->header()->setStretchLastSection(true);
  status_ = new QLabel(this);
  status_->setObjectName("GeotagStatus");
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  write_ = new QPushButton("&Write", this);
  write_->setObjectName("GeotagWrite");
  // The default button answers Enter; FinishWriting moves the default to Close and reject moves it
  // back.
  write_->setDefault(true);
  close_ = new QPushButton("Close", this);
  close_->setObjectName("GeotagClose");

  auto* photosRow = new QHBoxLayout;
  photosRow->addWidget(photosLabel);
  photosRow->addWidget(addPhotos);
  photosRow->addWidget(addFolder);
  photosRow->addWidget(clear);
  photosRow->addStretch(1);
  auto* trackRow = new QHBoxLayout;
  trackRow->addWidget(trackLabel);
  trackRow->addWidget(openTracks);
  trackRow->addWidget(trackLabel_, 1);

  auto* grid = new QGridLayout;
  // The buddy lets the caption's & mnemonic (Alt+Z, Alt+O, and so on) put the focus in its field.
  auto label = [this](const char* text, QWidget* buddy) {
    auto* l = new QLabel(text, this);
    l->setBuddy(buddy);
    return l;
  };
  grid->addWidget(label("Camera &zone:", zone_), 0, 0);
  grid->addWidget(zone_, 0, 1);
  grid->addWidget(label("Clock &offset (s):", offset_), 0, 2);
  grid->addWidget(offset_, 0, 3);
  grid->addWidget(label("Max. &gap:", maxGap_), 0, 4);
  grid->addWidget(maxGap_, 0, 5);
  grid->addWidget(label("The clock in the current photo &shows:", clockShows_), 1, 0, 1, 3);
  grid->addWidget(clockShows_, 1, 3);
  grid->addWidget(setOffset_, 1, 4, 1, 2);
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(sidecar_);
  boxes->addWidget(overwrite_);
  boxes->addWidget(keepTime_);
  boxes->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(status_, 1);
  buttons->addWidget(write_);
  buttons->addWidget(close_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(photosRow);
  layout->addLayout(trackRow);
  layout->addLayout(grid);
  layout->addLayout(boxes);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);

  // Every widget that could change photos, track or choices; list_, write_ and close_ are left out
  // because Close turns into Stop while writing and Write is handled by Refresh.
  inputs_ = {addPhotos, addFolder,   clear,      openTracks, zone_,      offset_,
             maxGap_,   clockShows_, setOffset_, sidecar_,   overwrite_, keepTime_};

  // Each timeout writes one photo and restarts the timer, so pending events, including a Stop, are
  // handled between two photos.
  writer_ = new QTimer(this);
  writer_->setSingleShot(true);
  writer_->setInterval(0);

  connect(addPhotos, &QPushButton::clicked, this, [this] { ChoosePhotos(); });
  connect(addFolder, &QPushButton::clicked, this, [this] { ChooseFolder(); });
  connect(clear, &QPushButton::clicked, this, [this] {
    session_.ClearPhotos();
    Refresh();
  });
  connect(openTracks, &QPushButton::clicked, this, [this] { ChooseTracks(); });
  // Any edit of these fields or toggle of these boxes re-parses all choices at once; clockShows_
  // is left out because it only takes effect through "Use as offset".
  for (QLineEdit* e : {zone_, offset_, maxGap_})
    connect(e, &QLineEdit::textChanged, this, [this] { ApplyChoices(); });
  for (QCheckBox* b : {sidecar_, overwrite_, keepTime_})
    connect(b, &QCheckBox::toggled, this, [this] { ApplyChoices(); });
  connect(setOffset_, &QPushButton::clicked, this, [this] { SetOffsetFromClock(); });
  connect(write_, &QPushButton::clicked, this, [this] { StartWriting(); });
  connect(close_, &QPushButton::clicked, this, [this] { reject(); });
  connect(writer_, &QTimer::timeout, this, [this] { WriteNext(); });
  // Another track shown while photos are being written is taken once the writing ends, so that
  // the positions being written stay those the list showed.
  connect(&owner_, &TrackViewWindow::TrackShown, this, [this] {
    if (Writing())
      trackStale_ = true;
    else
      ReloadTrack();
  });
  // The photos stay on the map while the dialog is open.
  connect(this, &QDialog::finished, this, [this] { owner_.SetPhotoMarks({}); });

  resize(760, 420);
  // Fills the track label and the list at construction, before the dialog is first shown.
  ReloadTrack();
}

GeotagDialog::~GeotagDialog() = default;

void GeotagDialog::Open() {
  // Only a hidden dialog is placed again; one already showing keeps where the user put it and is
  // only raised.
  if (!isVisible()) {
    ReloadTrack();
    // Centred on the track view, inside the screen's work area.
    const QRect owner = owner_.frameGeometry();
    QRect r(QPoint(0, 0), size());
    r.moveCenter(owner.center());
    if (const QScreen* screen = owner_.screen()) {
      const QRect area = screen->availableGeometry();
      // Clamps the centred rectangle into the work area: with the area starting at x 0 and the
      // owner centred at x 200, a 760-wide dialog would start at -180 and is moved to 0.
      r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() - r.width())));
      r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() - r.height())));
    }
    move(r.topLeft());
  }
  show();
  raise();
  activateWindow();
  // Refresh runs after show because it only sends photo marks to the view while the dialog is
  // visible.
  Refresh();
}

void GeotagDialog::AddPhotos(const std::vector<std::string>& filesOrFolders) {
  const std::vector<std::string> missing = session_.AddPhotos(filesOrFolders);
  Refresh();
  // Only the first missing path is reported; it is set after Refresh, which would otherwise
  // overwrite the status line.
  if (!missing.empty()) status_->setText("No photo or folder: " + Q(missing.front()));
}

// Reads every file before showing anything: the first unreadable file ends the call with the view
// left as it was. One file is moved in whole; several are appended record by record in the order
// given, and their names joined form the view's title.
bool GeotagDialog::OpenTrackFiles(const std::vector<std::string>& files) {
  RecordStore all;
  QStringList names;
  for (const std::string& f : files) {
    RecordStore store;
    std::string error;
    if (!ReadTrackFile(f, owner_.SettingsArgs(), store, error)) {
      status_->setText("Not a track: " + Q(error));
      return false;
    }
    if (files.size() == 1) {
      all = std::move(store);  // keeps a ring log's newest-record mark
    } else {
      for (const LogRecord& r : store.Records()) all.Append(r);
    }
    names << QFileInfo(Q(f)).fileName();
  }
  owner_.ShowRecords(all, names.join(", "));  // the view tells the dialog (TrackShown)
  return true;
}

void GeotagDialog::ReloadTrack() {
  // Takes the track the view now shows; an empty track gives the hint text instead of a range.
  session_.SetTrack(owner_.GeotagTrack());
  const std::vector<GeotagPoint>& track = session_.Track();
  if (track.empty()) {
    trackLabel_->setText("none: show one in the track view or open track files.");
  } else {
    trackLabel_->setText(QString("%1: %2 points, %3 to %4 UTC")
                             .arg(owner_.TrackTitle())
                             .arg(track.size())
                             .arg(Q(FormatDateTime("yyyy-mm-dd hh:nn:ss", track.front().utc)),
                                  Q(FormatDateTime("yyyy-mm-dd hh:nn:ss", track.back().utc))));
  }
  Refresh();
}

// An empty field leaves its GeotagChoices default. When several fields cannot be read, the message
// of the last one checked wins (gap over offset over zone). Unreadable choices are not passed to
// the session, which keeps its previous ones, and Write stays disabled through choicesValid_.
void GeotagDialog::ApplyChoices() {
  GeotagChoices c;
  QString problem;
  const std::string zone = zone_->text().trimmed().toStdString();
  if (!zone.empty()) {
    if (const auto z = ParseCameraZone(zone))
      c.zone = *z;
    else
      problem = "Camera zone: cannot read \"" + Q(zone) + "\" (+09:00, -05:30, UTC, local).";
  }
  const std::string offset = offset_->text().trimmed().toStdString();
  if (!offset.empty() && !ParseDouble(offset, c.offsetSeconds))
    problem = "Clock offset: cannot read \"" + Q(offset) + "\" (seconds, such as -90).";
  const std::string gap = maxGap_->text().trimmed().toStdString();
  if (!gap.empty()) {
    if (const auto s = ParseDurationSeconds(gap))
      c.maxGapSeconds = *s;
    else
      problem = "Max. gap: cannot read \"" + Q(gap) + "\" (90, 5m, 1h).";
  }
  c.write.sidecar = sidecar_->isChecked();
  c.write.overwrite = overwrite_->isChecked();
  c.write.keepModifiedTime = keepTime_->isChecked();
  choicesValid_ = problem.isEmpty();
  if (choicesValid_) session_.SetChoices(c);
  // Refresh comes first because it rewrites the status line; the problem then replaces that text.
  Refresh();
  if (!choicesValid_) status_->setText(problem);
}

void GeotagDialog::UpdateRow(size_t row) {
  // Rows without a list item are skipped; Refresh keeps the item count equal to the session's row
  // count, so row indexes the session's rows when an item exists.
  QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(row));
  if (item == nullptr) return;
  const GeotagRow& r = session_.Rows()[row];
  item->setText(kPhotoColumn, QFileInfo(Q(r.path)).fileName());
  item->setToolTip(kPhotoColumn, Q(r.path));
  item->setText(kTimeColumn, Q(GeotagSession::TimeText(r)));
  const QString state = Q(session_.StateText(r));
  item->setText(kPositionColumn, state);
  item->setToolTip(kPositionColumn, state);
  const RowState s = session_.StateOf(r);
  // Grey marks rows that will not get or keep a new position, red marks rows that could not be
  // read or written, and every other state uses the default brush.
  const bool dim = s == RowState::NoPosition || s == RowState::NoCaptureTime ||
                   s == RowState::WillKeep || s == RowState::Kept;
  const bool bad = s == RowState::Unreadable || s == RowState::WriteFailed;
  const QBrush brush = bad   ? QBrush(QColor(170, 0, 0))
                       : dim ? QBrush(QColor(110, 110, 110))
                             : QBrush();
  for (int c = 0; c < kColumns; ++c) item->setForeground(c, brush);
}

// Rows are matched to items by index: surplus items are deleted from the end and blank ones
// appended, so existing items and the current selection survive. After any photo has been written
// the status shows the plain summary; before that it adds the count still to write.
void GeotagDialog::Refresh() {
  const auto& rows = session_.Rows();
  while (list_->topLevelItemCount() > static_cast<int>(rows.size()))
    delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
  while (list_->topLevelItemCount() < static_cast<int>(rows.size()))
    list_->addTopLevelItem(new QTreeWidgetItem);
  for (size_t i = 0; i < rows.size(); ++i) UpdateRow(i);
  if (list_->currentItem() == nullptr && !rows.empty())
    list_->setCurrentItem(list_->topLevelItem(0));

  std::vector<PhotoMark> marks;
  for (const GeotagRow& r : rows)
    if (r.match.kind == MatchKind::Matched) marks.push_back({r.match.latitude, r.match.longitude});
  if (isVisible()) owner_.SetPhotoMarks(std::move(marks));

  const GeotagCounts counts = session_.Counts();
  QString text;
  if (rows.empty())
    text = "Add photos, or a folder of photos.";
  else if (std::any_of(rows.begin(), rows.end(), [](const GeotagRow& r) { return r.written; }))
    text = Q(session_.SummaryText());
  else
    text = Q(session_.SummaryText(true)) + QString("; %1 to write").arg(counts.toWrite);
  status_->setText(text);
  // Write is enabled only when the choices could be read, a row has something to write and no
  // writing is running.
  write_->setEnabled(choicesValid_ && counts.toWrite > 0 && !Writing());
}

bool GeotagDialog::SetOffsetFromClock() {
  // The current item's index, or -1 when the list has no current item.
  const int row = list_->indexOfTopLevelItem(list_->currentItem());
  if (row < 0) {
    status_->setText("Choose the photo of the clock in the list, then type the time it shows.");
    return false;
  }
  const auto shown = ParseClockReading(clockShows_->text().toStdString());
  if (!shown) {
    status_->setText("The clock shows: cannot read \"" + clockShows_->text() +
                     "\" (HH:MM:SS, optionally with its zone: 23:59:30 UTC).");
    return false;
  }
  const auto offset = session_.ClockOffsetFrom(static_cast<size_t>(row), *shown);
  const QString name = QFileInfo(Q(session_.Rows()[static_cast<size_t>(row)].path)).fileName();
  if (!offset) {
    status_->setText(name + " has no capture time to compare with the clock.");
    return false;
  }
  // Setting the text fires textChanged, so ApplyChoices and Refresh run and rewrite the status
  // line before the prefix below is added to it.
  offset_->setText(SecondsText(*offset));  // applies it
  status_->setText(QString("Clock offset %1 s from the clock in %2. ")
                       .arg((*offset >= 0 ? "+" : "") + SecondsText(*offset), name) +
                   status_->text());
  return true;
}

bool GeotagDialog::Writing() const {
  // Stays true between the last write and the timeout that follows it, in which WriteNext finds no
  // row left and calls FinishWriting.
  return writer_->isActive() || nextWrite_ < pending_.size();
}

void GeotagDialog::StartWriting() {
  if (Writing() || !choicesValid_) return;
  // The rows to write are taken once here; the inputs are disabled and a new track is deferred, so
  // nothing changes them during the pass.
  pending_ = session_.PendingWrites();
  nextWrite_ = 0;
  if (pending_.empty()) {
    status_->setText("Nothing to write: no photo has a new position.");
    return;
  }
  for (QWidget* w : inputs_) w->setEnabled(false);
  write_->setEnabled(false);
  close_->setText("Stop");
  writer_->start();
}

void GeotagDialog::WriteNext() {
  if (nextWrite_ >= pending_.size()) {
    FinishWriting(false);
    return;
  }
  // nextWrite_ is advanced before writing, so it counts finished photos for the progress text,
  // such as "Writing: 3 of 10 photos done".
  const size_t row = pending_[nextWrite_++];
  session_.WriteRow(row);
  UpdateRow(row);
  status_->setText(QString("Writing: %1 of %2 photos done").arg(nextWrite_).arg(pending_.size()));
  writer_->start();
}

void GeotagDialog::FinishWriting(bool stopped) {
  writer_->stop();
  // Counted before pending_ is cleared; a Stop after the last photo but before the final timeout
  // leaves 0, so no "stopped" note is added.
  const size_t left = pending_.size() - nextWrite_;
  pending_.clear();
  nextWrite_ = 0;
  for (QWidget* w : inputs_) w->setEnabled(true);
  close_->setText("Close");
  // Refresh re-enables Write where there is something left and rewrites the status, which the
  // summary then replaces.
  Refresh();
  QString text = Q(session_.SummaryText());
  if (stopped && left > 0) text += QString(" (stopped: %1 not written)").arg(left);
  if (trackStale_) {
    trackStale_ = false;
    // The deferred track is taken only now, so the rows just written kept the positions the list
    // showed.
    ReloadTrack();
    text += ". Matched again with the track now shown.";
  }
  status_->setText(text);
  // Close becomes the default so a second Enter closes rather than starting another write.
  close_->setDefault(true);
  close_->setFocus();
}

void GeotagDialog::reject() {
  // Each photo is written whole within one pass of the loop, so stopping here leaves no photo
  // half written; the dialog stays open with the summary.
  if (Writing()) {
    FinishWriting(true);
    return;
  }
  // Restores Write as the default for the next Open, since FinishWriting made Close the default.
  write_->setDefault(true);
  QDialog::reject();
}

QString GeotagDialog::StatusText() const {
  return status_->text();
}

void GeotagDialog::ChoosePhotos() {
  const QStringList files =
      QFileDialog::getOpenFileNames(this, "Add photos", LastFolder(), PhotoFilter());
  // A cancelled chooser returns an empty list and leaves LastFolder unchanged.
  if (files.isEmpty()) return;
  // The folder of the first chosen file becomes the place every chooser opens next.
  LastFolder() = QFileInfo(files.front()).absolutePath();
  AddPhotos(ToPaths(files));
}

void GeotagDialog::ChooseFolder() {
  const QString dir =
      QFileDialog::getExistingDirectory(this, "Add a folder of photos", LastFolder());
  if (dir.isEmpty()) return;
  LastFolder() = dir;
  // The folder path goes to the session like any other path; the session decides which files in it
  // are photos.
  AddPhotos({dir.toStdString()});
}

void GeotagDialog::ChooseTracks() {
  const QStringList files =
      QFileDialog::getOpenFileNames(this, "Open track files", LastFolder(),
                                    "Tracks (*.bin *.csv *.nmea *.nma *.gpx);;All files (*)");
  if (files.isEmpty()) return;
  LastFolder() = QFileInfo(files.front()).absolutePath();
  OpenTrackFiles(ToPaths(files));
}

}  // namespace quarnel
