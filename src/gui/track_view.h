// The "Track view" window: the decoded log on a map (Web Mercator, drawn with QPainter; a
// graticule, or tiles from a folder, an MBTiles file or a tile server the user names), with the
// speed and height profiles below it. A window of its own, resizable, beside the fixed main
// window; shown after a download and for a .bin, .csv, .nmea or .gpx file opened from it or
// dropped on it.
//
// Mouse: drag the map to pan, the wheel zooms around the cursor, hovering the map or a profile
// marks the nearest point and shows its values; dragging across a profile selects that time range
// (narrowed to the first and last point inside it; a double click clears it). The list beside
// the map ticks tracks and days. The selection is a TrackSelection value (Selection()): the
// view says what it holds (below the profiles and in the window title), draws the points it
// leaves out in grey, and "Clear selection" drops it. For the downloaded log the front end hands
// it to the save (Engine::ChooseRecordsToSave).
//
// "Geotag..." (Ctrl+G) opens the geotagging dialog over it, with the track shown as its track;
// the photos it places are drawn on the map until it closes.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geotag/geotag_match.h"
#include "gui/track_render.h"
#include "trackview/track_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quarnel {

class GeotagDialog;
class TileSource;
class TrackMapWidget;
class TrackProfileWidget;

class TrackViewWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TrackViewWindow(QWidget* parent = nullptr);
  ~TrackViewWindow() override;

  // Shows these records (the view keeps its own model of them) under a title; fits the track and
  // clears the selection. `decodedLog`: they are the downloaded log, which a save writes.
  void ShowRecords(const RecordStore& store, const QString& title, bool decodedLog = false);
  // The view shows the downloaded log (not a file opened in it).
  bool ShowsDecodedLog() const { return decodedLog_; }
  // Opens a track file; false (the reason in the status line) when it cannot be read.
  bool OpenFile(const QString& path);
  // The settings file raw logs are decoded with.
  void SetSettingsArgs(std::vector<std::string> args) { settingsArgs_ = std::move(args); }
  const std::vector<std::string>& SettingsArgs() const { return settingsArgs_; }
  // The background: a folder, an .mbtiles file or an http(s) URL template; empty: graticule.
  void SetTileSource(const QString& text, const QString& attribution = {});

  const TrackModel& Model() const { return model_; }
  // The shown log's fixes as geotagging takes them (records without a fix left out), and what
  // the view shows it as ("downloaded log", a file's name); empty before anything is shown.
  const std::vector<GeotagPoint>& GeotagTrack() const { return geotagTrack_; }
  const QString& TrackTitle() const { return trackTitle_; }
  // Photos placed by geotagging, drawn on the map; empty: none.
  void SetPhotoMarks(std::vector<PhotoMark> marks);
  const std::vector<PhotoMark>& PhotoMarks() const { return photoMarks_; }
  // Shows this window and the geotagging dialog over it.
  void OpenGeotag();
  GeotagDialog* Geotag() const { return geotag_; }
  const TrackLevels& Levels() const { return levels_; }
  TrackSelection Selection() const { return selection_; }
  QWidget* MapWidget() const;
  // The offset of the zone times are shown in (days; the computer's zone by default).
  double UtcOffsetDays() const { return utcOffsetDays_; }

  // --- From the map and the profiles ---
  void SetHover(long point);
  long Hover() const { return hover_; }
  // The dragged time range (NaN, NaN: none). `finished`: the drag is over; the range is narrowed
  // to the points inside it and SelectionChanged is sent.
  void SetSelectedRange(double fromUtc, double toUtc, bool finished = true);
  // Ticks or unticks a track or a day of the model (in the list beside the map).
  void SetTrackTicked(size_t track, bool ticked);
  void SetDayTicked(size_t day, bool ticked);
  // Drops the time range and ticks every track and day.
  void ClearSelection();
  // What the selection holds, in words; empty when it excludes nothing.
  QString SelectionText() const;
  ColourBy Colouring() const;
  TileSource* Tiles() const { return tiles_.get(); }

 signals:
  // The selection is made (a drag ended, a tick changed, it was cleared, new records shown).
  void SelectionChanged();
  void TrackShown();  // other records are shown

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void ChooseFile();
  void UpdateInfo();
  // The list of tracks and days, every one ticked.
  void FillPartList();
  // After a change of the selection: texts, pictures, and (`finished`) SelectionChanged.
  void SelectionMade(bool finished);

  TrackModel model_;
  TrackLevels levels_;
  std::vector<GeotagPoint> geotagTrack_;
  QString trackTitle_;
  std::vector<PhotoMark> photoMarks_;
  GeotagDialog* geotag_ = nullptr;
  TrackSelection selection_;
  long hover_ = -1;
  double utcOffsetDays_ = 0;
  bool decodedLog_ = false;
  QString title_;
  std::vector<std::string> settingsArgs_;
  std::unique_ptr<TileSource> tiles_;
  TrackMapWidget* map_;
  TrackProfileWidget* speed_;
  TrackProfileWidget* height_;
  QComboBox* colourBy_;
  QLineEdit* tileEdit_;
  QListWidget* parts_;
  QLabel* selectionText_;
  QPushButton* clearSelection_;
  QLabel* info_;
  QLabel* status_;
};

}  // namespace quarnel
