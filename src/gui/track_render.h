// Drawing of the track view with QPainter, shared by the "Track view" window and
// `quarnel --convert FILE --png OUT.png`: the map (graticule or tiles, the track coloured by
// speed, track, day or fix kind, waypoints, start and end marks, scale bar, attribution,
// optionally the speed legend) and the speed and height profiles.
//
// Only the track and its marks are drawn in saturated colours; everything else is grey or black,
// so that a picture can be checked for where the track lies.
#pragma once

#include <QPainter>
#include <QRect>
#include <QString>
#include <string>
#include <vector>

#include "app/convert.h"
#include "trackview/geo_view.h"
#include "trackview/track_model.h"

namespace quarnel {

class TileSource;

enum class ColourBy { Speed, Track, Day, FixKind };

// A photo placed on the map by geotagging (shown before anything is written).
struct PhotoMark {
  double latitude = 0, longitude = 0;  // degrees
};

struct MapScene {
  const TrackModel* model = nullptr;
  const TrackLevels* levels = nullptr;
  Viewport view;
  ColourBy colourBy = ColourBy::Speed;
  bool legend = false;
  long hover = -1;  // a point index to mark, or -1
  TileSource* tiles = nullptr;
  QString cursorText;  // the cursor's position, shown at the top left; empty: none
  const std::vector<PhotoMark>* photos = nullptr;  // marks over the track; null: none
  // The user's selection: points it leaves out are drawn grey; nullptr: every point in colour.
  const TrackSelection* selection = nullptr;
};

// Draws the map into `area` (the scene's viewport has the area's size).
void DrawMap(QPainter& p, const QRect& area, const MapScene& scene);

struct ProfileScene {
  const TrackModel* model = nullptr;
  ProfileValue value = ProfileValue::Speed;
  double fromUtc = 0, toUtc = 0;  // the time axis
  double utcOffsetDays = 0;       // times are labelled in this zone
  long hover = -1;
  double selectFrom = kNaN, selectTo = kNaN;  // a time range shaded on the profile
};
// The plot rectangle inside a profile's area (left room for the value labels).
QRect ProfilePlot(const QRect& area);
void DrawProfile(QPainter& p, const QRect& area, const ProfileScene& scene);

// The renderer behind --png: fits the track into the picture, draws map (and profiles), waits
// for online tiles of that view (at most `tileWaitMs`), writes the PNG. Creates the offscreen
// application when there is none.
bool RenderTrackPng(const RecordStore& store, const PngRequest& request, std::string& error);

// The map's height in a picture of `height` pixels with profiles (two of them below the map).
int ProfileHeight(int height);

}  // namespace quarnel
