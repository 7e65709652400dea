// The kinds of file a save writes: one row each for the CSV, NMEA, GPX, KML and KMZ files and the
// raw log image (".bin"), with the setting and the check box that choose it and the writer that
// makes its bytes. The save, its overwrite question, the "at least one output" rule of the check
// boxes and the offline conversion all go through this one table.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings_values.h"
#include "export/csv_writer.h"
#include "export/export_options.h"
#include "export/nmea_writer.h"
#include "export/text_sink.h"

namespace quarnel {

class RecordStore;

// What the writers read.
struct OutputInput {
  OutputInput(const RecordStore& records, const ExportOptions& chosen)
      : store(records), options(chosen) {}
  const RecordStore& store;
  const ExportOptions& options;
  CsvModel model;           // the logger's name, format code and auxiliary columns
  int32_t mask = 0;         // the record-content mask of the decoded log
  bool binaryMode = false;  // records of a binary-mode logger (track numbers)
  bool heightsAboveMsl = false;
  std::string trackName;      // the GPX track's name: the file name without extension
  std::string_view rawImage;  // the flash bytes of the download; empty: no ".bin"
  // Loads the geoid grid of the options; empty or answering an empty look-up: no grid.
  std::function<GeoidLookup()> loadGeoid;
  // Where tracks begin (ExportPart::trackStarts of the part being written); empty: the writers'
  // own rule.
  std::vector<bool> trackStarts;
  // Set by a writer that could not make its bytes (the KMZ archive).
  std::string failure;
  // Points outside the grid, counted by the NMEA writer and, when no NMEA file is written, by
  // the GPX writer.
  int outOfRange = 0;
};

enum class OutputKind { Csv, Nmea, Gpx, Kml, Kmz, Raw };

struct OutputKindRow {
  OutputKind kind;
  const char* extension;        // with the dot
  bool Settings::*setting;      // the stored choice
  const char* checkBox;         // the download panel's check box (may be absent)
  bool ExportOptions::*chosen;  // the choice of a save
  bool recordOutput;            // a file of records (counts for the "at least one" rule)
  // Makes the file's bytes into `out`, a chunk at a time; false when they cannot be made
  // (OutputInput::failure says why).
  bool (*write)(OutputInput& in, TextSink& out);
  // Whether there is anything to write (a raw image); null: always.
  bool (*present)(const OutputInput& in);
};

const std::array<OutputKindRow, 6>& OutputKinds();
const OutputKindRow& OutputKindOf(OutputKind kind);

// After a click on `clicked`'s check box: when no kind of records is left checked, the other of
// CSV and NMEA is checked again (CSV after a GPX click).
void KeepOneOutputChecked(class Form& main, OutputKind clicked);

}  // namespace quarnel
