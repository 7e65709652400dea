// Map tiles from an MBTiles file (an SQLite database with a `tiles` table of zoom_level,
// tile_column, tile_row counted from the south, and tile_data) and the keys of the tile disk
// cache. Pure: no window, no Qt.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "trackview/geo_view.h"

struct sqlite3;

namespace quarnel {

class MbTiles {
 public:
  // Opens the file read-only; Ok() tells whether it is an MBTiles file that can be read
  // (Error() says why not).
  explicit MbTiles(const std::string& path);
  ~MbTiles();
  MbTiles(const MbTiles&) = delete;
  MbTiles& operator=(const MbTiles&) = delete;

  bool Ok() const { return db_ != nullptr; }
  const std::string& Error() const { return error_; }
  // The image bytes of a tile (PNG or JPEG as stored); nothing when the file has no such tile.
  std::optional<std::string> Tile(const TileKey& key) const;
  // The `attribution` row of the metadata table; empty when there is none.
  std::string Attribution() const;

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

// The disk cache file of an online tile: `cacheRoot`/<16 hex digits naming the URL
// template>/z/x/y.tile. Tiles of different servers never share a file.
std::string TileCachePath(const std::string& cacheRoot, const std::string& urlTemplate,
                          const TileKey& key);

}  // namespace quarnel
