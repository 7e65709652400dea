// The "Track view" window: the decoded log on a map (Web Mercator, drawn with QPainter; a
// graticule, or tiles from a folder, an MBTiles file or a tile server the user names), with the
// speed and height profiles below it. A window of its own, resizable, beside the fixed main
// window; shown after a download and for a .bin, .csv, .nmea or .gpx file opened from it or
// dropped on it.
//
// Mouse: drag the map to pan, the wheel zooms around the cursor, hovering the map or a profile
// marks the nearest point and shows its values; dragging across a profile selects that time range
// (a double click clears it). The selection is a TrackSelection value (Selection()).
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

  // Shows these records (the view keeps its own model of them) under a title; fits the track.
  void ShowRecords(const RecordStore& store, const QString& title);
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
  void SetSelectedRange(double fromUtc, double toUtc);  // NaN, NaN: none
  ColourBy Colouring() const;
  TileSource* Tiles() const { return tiles_.get(); }

 signals:
  void SelectionChanged();
  void TrackShown();  // other records are shown

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void ChooseFile();
  void UpdateInfo();

  TrackModel model_;
  TrackLevels levels_;
  std::vector<GeotagPoint> geotagTrack_;
  QString trackTitle_;
  std::vector<PhotoMark> photoMarks_;
  GeotagDialog* geotag_ = nullptr;
  TrackSelection selection_;
  long hover_ = -1;
  double utcOffsetDays_ = 0;
  std::vector<std::string> settingsArgs_;
  std::unique_ptr<TileSource> tiles_;
  TrackMapWidget* map_;
  TrackProfileWidget* speed_;
  TrackProfileWidget* height_;
  QComboBox* colourBy_;
  QLineEdit* tileEdit_;
  QLabel* info_;
  QLabel* status_;
};

}  // namespace quarnel
