#include "export/save_plan.h"

#include <cmath>

#include "export/csv_writer.h"
#include "export/log_record.h"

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
  if (zone) return round(first) + round(first != 0 ? zone(first) : zone(0));
  return utcNames ? round(first) : round(first) + round(localOffsetDays);
}

std::vector<SaveFile> PlanFiles(const std::vector<ExportPart>& parts, const ExportOptions& options,
                                const std::string& base, bool rawImage) {
  std::vector<SaveFile> files;
  for (size_t p = 0; p < parts.size(); ++p) {
    for (const OutputKindRow& kind : OutputKinds()) {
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
                    const std::function<bool(const SaveFile&, std::string_view)>& write,
                    std::string& failure, std::string& failedPath) {
  const RecordStore empty;
  for (const SaveFile& file : files) {
    const RecordStore& records = file.part < parts.size() ? parts[file.part].Records() : empty;
    OutputInput part{records, in.options};
    part.model = in.model;
    part.mask = in.mask;
    part.binaryMode = in.binaryMode;
    part.heightsAboveMsl = in.heightsAboveMsl;
    part.trackName = in.trackName + (file.part < parts.size() ? parts[file.part].nameSuffix : "");
    part.rawImage = in.rawImage;
    part.loadGeoid = in.loadGeoid;
    if (file.part < parts.size()) part.trackStarts = parts[file.part].trackStarts;
    bool skip = false;
    const std::string bytes = file.kind->write(part, skip);
    in.outOfRange += part.outOfRange;
    if (!part.failure.empty()) {
      failure = part.failure;
      failedPath = file.path;
      return false;
    }
    if (skip) continue;
    if (!write(file, bytes)) return false;
  }
  return true;
}

}  // namespace quarnel
