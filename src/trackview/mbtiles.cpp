#include "trackview/mbtiles.h"

#include <sqlite3.h>

#include <cstdio>

namespace quarnel {

MbTiles::MbTiles(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    error_ = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    return;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM tiles LIMIT 1", -1, &st, nullptr) != SQLITE_OK) {
    error_ = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return;
  }
  sqlite3_finalize(st);
  db_ = db;
}

MbTiles::~MbTiles() {
  sqlite3_close(db_);
}

std::optional<std::string> MbTiles::Tile(const TileKey& key) const {
  if (!db_) return std::nullopt;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_,
                         "SELECT tile_data FROM tiles WHERE zoom_level=?1 AND tile_column=?2 AND "
                         "tile_row=?3",
                         -1, &st, nullptr) != SQLITE_OK)
    return std::nullopt;
  sqlite3_bind_int(st, 1, key.z);
  sqlite3_bind_int(st, 2, key.x);
  sqlite3_bind_int(st, 3, TmsRow(key));
  std::optional<std::string> out;
  if (sqlite3_step(st) == SQLITE_ROW) {
    const void* data = sqlite3_column_blob(st, 0);
    const int size = sqlite3_column_bytes(st, 0);
    out = std::string(static_cast<const char*>(data), static_cast<size_t>(size));
  }
  sqlite3_finalize(st);
  return out;
}

std::string MbTiles::Attribution() const {
  if (!db_) return {};
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db_, "SELECT value FROM metadata WHERE name='attribution'", -1, &st,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    if (const unsigned char* text = sqlite3_column_text(st, 0))
      out = reinterpret_cast<const char*>(text);
  }
  sqlite3_finalize(st);
  return out;
}

std::string TileCachePath(const std::string& cacheRoot, const std::string& urlTemplate,
                          const TileKey& key) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : urlTemplate) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
  return cacheRoot + "/" + name + "/" + std::to_string(key.z) + "/" + std::to_string(key.x) + "/" +
         std::to_string(key.y) + ".tile";
}

}  // namespace quarnel
