// The "Geotag" dialog over the track view: photos (files or a folder), the track (the one the
// view shows; track files opened here are shown there), the camera's zone, its clock error (typed,
// or from a photo of a clock and the time it shows), the maximum gap and the write options; a list
// of the photos with their capture time and position or the reason they have none, the photos
// placed on the map, then "Write" and a summary. What it shows and does is a GeotagSession; the
// dialog holds no geotagging logic of its own.
//
// Writing takes one photo per pass of the event loop, so the windows stay alive and a Stop
// (Escape, Close) takes effect between two photos; each photo is written whole or not at all.
// Keyboard: Enter writes, Escape closes, Tab reaches every field and button.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "geotag/geotag_session.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace quarnel {

class TrackViewWindow;

class GeotagDialog : public QDialog {
  Q_OBJECT
 public:
  explicit GeotagDialog(TrackViewWindow& owner);
  ~GeotagDialog() override;

  // Shows the dialog centred on the track view (or raises it when shown).
  void Open();

  // --- What the dialog's buttons do (also for tests) ---
  void AddPhotos(const std::vector<std::string>& filesOrFolders);
  // Shows these track files together in the track view, whose track the dialog takes; false
  // (the reason in the status line) when one cannot be read.
  bool OpenTrackFiles(const std::vector<std::string>& files);
  // The clock photo is the list's current photo; `shown` what the clock in it shows.
  bool SetOffsetFromClock();
  void StartWriting();
  bool Writing() const;

  const GeotagSession& Session() const { return session_; }
  QString StatusText() const;

  void reject() override;

 private:
  void ApplyChoices();
  void ReloadTrack();
  void Refresh();
  void UpdateRow(size_t row);
  void WriteNext();
  void FinishWriting(bool stopped);
  void ChoosePhotos();
  void ChooseFolder();
  void ChooseTracks();

  TrackViewWindow& owner_;
  GeotagSession session_;
  std::vector<size_t> pending_;
  size_t nextWrite_ = 0;
  bool choicesValid_ = true;
  bool trackStale_ = false;  // the view showed another track while writing

  QLabel* trackLabel_;
  QLineEdit* zone_;
  QLineEdit* offset_;
  QLineEdit* maxGap_;
  QLineEdit* clockShows_;
  QPushButton* setOffset_;
  QCheckBox* sidecar_;
  QCheckBox* overwrite_;
  QCheckBox* keepTime_;
  QTreeWidget* list_;
  QLabel* status_;
  QPushButton* write_;
  QPushButton* close_;
  QTimer* writer_;
  std::vector<QWidget*> inputs_;  // disabled while writing
};

}  // namespace quarnel
