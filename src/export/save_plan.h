// The files of one save: the filter-and-split stage over the decoded log, then every chosen kind
// of file for each part the stage gave ("NAME.csv" for one file, "NAME_2024-05-01.csv" for a
// day, "NAME_001.csv" for a track), and the raw log image once beside them. The window's save,
// the automatic save and the offline conversion all write through this one routine.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/output_kinds.h"
#include "export/track_filter.h"

namespace quarnel {

struct SaveFile {
  const OutputKindRow* kind = nullptr;
  std::string path;
  size_t part = 0;  // index into the stage's parts (the raw image: 0)
};

// The stage's parts for the options.
std::vector<ExportPart> SplitForSave(const RecordStore& store, const ExportOptions& options,
                                     bool binaryMode);

// The date-time (days) that names a save's files: the first record's time of the first part
// (rounded to the second), in the output zone when the options choose one, else by the UTC_Time
// rule (`localOffsetDays` added unless `utcNames`).
double NameTime(const std::vector<ExportPart>& parts, const ExportOptions& options, bool utcNames,
                double localOffsetDays);

// The files a save writes under `base` (path without extension), in the table's order per part.
// `rawImage`: a raw image can be written (an MTK download's flash bytes are at hand).
std::vector<SaveFile> PlanFiles(const std::vector<ExportPart>& parts, const ExportOptions& options,
                                const std::string& base, bool rawImage);

// Makes one file's bytes into the sink it is given, a chunk at a time; false when they cannot
// be made.
using MakeBytes = std::function<bool(TextSink&)>;

// Hands each planned file to `write` with the maker of its bytes (false stops, the reason is the
// caller's); `write` gives the maker a sink that leads to the file, so that no file's whole text
// is held at once, and keeps the file only when it was made whole. `in` gives everything but the
// records, which come from each file's part; its outOfRange adds up over the files. A writer that
// cannot make its bytes stops with `failure` set to its reason and `failedPath` to its file.
bool WriteSaveFiles(const std::vector<ExportPart>& parts, const std::vector<SaveFile>& files,
                    OutputInput& in,
                    const std::function<bool(const SaveFile&, const MakeBytes&)>& write,
                    std::string& failure, std::string& failedPath);

// Writes `path` from `make` through AtomicFile (a temporary file in the same folder, flushed,
// then renamed; `replace` false: never over an existing file): nothing is left under the name
// unless every byte was made and written. False, with the system's text in `error` when a write
// failed (left as it was when `make` gave up).
bool WriteMadeFile(const std::string& path, unsigned mode, bool replace, const MakeBytes& make,
                   std::string* error);

}  // namespace quarnel
