// Opening a track for the track view (and whatever else works on decoded records): a raw log
// image (.bin, decoded as --convert decodes it) or a saved CSV, NMEA or GPX file, by its name's
// extension.
#pragma once

#include <string>
#include <vector>

#include "export/log_record.h"

namespace quarnel {

// Reads the file into `out`; false with a sentence in `error` when it cannot be read, is of no
// known kind or holds no point. `settingsArgs`: the settings file whose decoder options a raw
// log is decoded with (empty: the default one).
bool ReadTrackFile(const std::string& path, const std::vector<std::string>& settingsArgs,
                   RecordStore& out, std::string& error);

}  // namespace quarnel
