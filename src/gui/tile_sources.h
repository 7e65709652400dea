// Map backgrounds for the track view: tiles from a folder ({z}/{x}/{y}.png), from an MBTiles
// file, or from an online tile server whose URL template the user gives. The graticule the
// view draws underneath needs none of them; a source that is missing or fails leaves it showing.
//
// The online source follows what public tile servers ask of their users: it identifies the
// program in its User-Agent, keeps at most two requests open, asks only for the tiles of the
// view being drawn (a newer view drops what an older one still waited for; nothing is fetched
// ahead), keeps every tile it received in a disk cache that later views and runs reuse, and
// shows the attribution.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "trackview/geo_view.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace quarnel {

class MbTiles;

class TileSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The image of a tile when it is at hand (a null image otherwise).
  virtual QImage Tile(const TileKey& key) = 0;
  // The tiles of the view being drawn, nearest first: an online source fetches those it does not
  // hold (and forgets older wishes). Others ignore it.
  virtual void Want(const std::vector<TileKey>& keys) { (void)keys; }
  // Requests queued or open.
  virtual int Pending() const { return 0; }
  // The text to show with the map (the tiles' owners), or empty.
  virtual QString Attribution() const { return attribution_; }
  void SetAttribution(const QString& text) { attribution_ = text; }
  // A sentence when the source cannot be used at all (a folder that does not exist, a file that
  // is no MBTiles); empty otherwise.
  QString Problem() const { return problem_; }
  // Zoom levels the source has.
  virtual int MaxZoom() const { return kMaxTileZoom; }

 signals:
  void TileArrived();

 protected:
  QString problem_;

 private:
  QString attribution_;
};

// A source for what the user typed: an http:// or https:// URL template, an .mbtiles file, or
// a folder. `cacheRoot`: the disk cache of online tiles. Null for an empty text.
std::unique_ptr<TileSource> MakeTileSource(const std::string& text, const QString& attribution,
                                           const QString& cacheRoot);
// $XDG_CACHE_HOME/Quarnel/tiles (else ~/.cache/Quarnel/tiles).
QString DefaultTileCacheDir();

class OnlineTiles : public TileSource {
  Q_OBJECT
 public:
  static constexpr int kMaxConnections = 2;
  OnlineTiles(const std::string& urlTemplate, const QString& cacheRoot);
  ~OnlineTiles() override;
  QImage Tile(const TileKey& key) override;
  void Want(const std::vector<TileKey>& keys) override;
  int Pending() const override;

 private:
  QString CachePath(const TileKey& key) const;
  void StartNext();
  void Finished(QNetworkReply* reply, TileKey key);

  std::string template_;
  QString cacheRoot_;
  QNetworkAccessManager* net_;
  std::vector<TileKey> queue_;
  std::vector<std::pair<TileKey, QNetworkReply*>> open_;
  QHash<QString, QImage> memory_;
  QHash<QString, bool> failed_;
};

}  // namespace quarnel
