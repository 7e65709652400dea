/*
 * Turns a decoded log into the files of one save in three steps taken in order. SplitForSave gives
 * the parts, PlanFiles lists a path per part and chosen kind, and WriteSaveFiles makes each file's
 * bytes through the caller's write callback. WriteMadeFile is a callback body that streams those
 * bytes into an atomically committed file. NameTime derives the time that names the files from the
 * first part.
 */
#include "export/save_plan.h"

#include <cmath>

#include "export/csv_writer.h"
#include "export/log_record.h"
#include "platform/paths.h"

namespace quarnel {

std::vector<ExportPart> SplitForSave(const RecordStore& store, const ExportOptions& options,
                                     bool binaryMode) {
  return FilterAndSplit(store, binaryMode, options.Split);
}

double NameTime(const std::vector<ExportPart>& parts, const ExportOptions& options, bool utcNames,
                double localOffsetDays) {
  const auto round = [](double days) { return std::round(days * 86400.0) / 86400.0; };
  const double first = parts.empty() ? 0 : CsvFirstRecordTime(parts.front().Records());
  const ZoneOffset& zone = options.Split.zone;
  // A chosen zone is sampled at the first record, or at 0 when there are no records. Each term is
  // rounded to the second before the sum, so a +1 hour zone adds exactly 1/24 day.
  if (zone) return round(first) + round(first != 0 ? zone(first) : zone(0));
  return utcNames ? round(first) : round(first) + round(localOffsetDays);
}

std::vector<SaveFile> PlanFiles(const std::vector<ExportPart>& parts, const ExportOptions& options,
                                const std::string& base, bool rawImage) {
  std::vector<SaveFile> files;
  for (size_t p = 0; p < parts.size(); ++p) {
    for (const OutputKindRow& kind : OutputKinds()) {
      // Raw is left out here and added once after the loop, with no part suffix and part 0.
      if (!(options.*kind.chosen) || !kind.recordOutput) continue;
      files.push_back({&kind, base + parts[p].nameSuffix + kind.extension, p});
    }
  }
  const OutputKindRow& raw = OutputKindOf(OutputKind::Raw);
  if (rawImage && options.*raw.chosen) files.push_back({&raw, base + raw.extension, 0});
  return files;
}

bool WriteSaveFiles(const std::vector<ExportPart>& parts, const std::vector<SaveFile>& files,
                    OutputInput& in,
                    const std::function<bool(const SaveFile&, const MakeBytes&)>& write,
                    std::string& failure, std::string& failedPath) {
  // A file whose part index has no part, such as the raw image when the filter kept nothing, is
  // written with no records.
  const RecordStore empty;
  for (const SaveFile& file : files) {
    const RecordStore& records = file.part < parts.size() ? parts[file.part].Records() : empty;
    // A fresh input per file means failure and outOfRange start clear. For example, trackName NAME
    // with part suffix _001 becomes NAME_001.
    OutputInput part{records, in.options};
    part.model = in.model;
    part.mask = in.mask;
    part.binaryMode = in.binaryMode;
    part.heightsAboveMsl = in.heightsAboveMsl;
    part.trackName = in.trackName + (file.part < parts.size() ? parts[file.part].nameSuffix : "");
    part.rawImage = in.rawImage;
    part.loadGeoid = in.loadGeoid;
    if (file.part < parts.size()) part.trackStarts = parts[file.part].trackStarts;
    if (file.kind->present != nullptr && !file.kind->present(part)) continue;
    const bool written =
        write(file, [&part, &file](TextSink& out) { return file.kind->write(part, out); });
    in.outOfRange += part.outOfRange;
    // The writer's own failure is checked first so that its reason and path reach the caller. A
    // false from write alone stops with both left untouched.
    if (!part.failure.empty()) {
      failure = part.failure;
      failedPath = file.path;
      return false;
    }
    if (!written) return false;
  }
  return true;
}

bool WriteMadeFile(const std::string& path, unsigned mode, bool replace, const MakeBytes& make,
                   std::string* error) {
  AtomicFile file;
  if (!file.Open(path, mode, replace, error)) return false;
  TextSink sink([&file](std::string_view piece) { return file.Write(piece); });
  if (!make(sink)) return false;  // the file is given up
  // The last partial chunk is handed on before the commit.
  sink.Finish();
  return file.Commit(error);
}

}  // namespace quarnel
