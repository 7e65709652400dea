// Where the real logger data of the tests lies: $QUARNEL_DATA_DIR, else the shared data folder
// beside the project (../shared/data), else /work/shared/data. Empty when none exists.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace quarnel::test {

inline std::filesystem::path TestDataDir() {
  namespace fs = std::filesystem;
  if (const char* env = std::getenv("QUARNEL_DATA_DIR"); env && *env && fs::is_directory(env))
    return env;
  const fs::path candidates[] = {fs::path(QUARNEL_SOURCE_DIR) / ".." / "shared" / "data",
                                 fs::path("/work/shared/data")};
  for (const fs::path& p : candidates)
    if (fs::is_directory(p)) return p;
  return {};
}

}  // namespace quarnel::test
