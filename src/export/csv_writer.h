// The CSV writer: turns the decoded log into CSV text, one header line naming the columns and one
// line per fix record with its satellite entries folded into one cell. The columns follow the
// record-content mask of the download and the ExportOptions. Pure: no file, no window.
//
// Output is 8-bit text; every line ends with CR LF. Numbers use "." as the decimal separator,
// dates "yyyy/mm/dd" and times "hh:nn:ss" whatever the user's locale.
// Times are UTC, or the output zone's clock reading when ExportOptions::Split.zone is set.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "export/export_options.h"
#include "export/log_record.h"
#include "export/text_sink.h"

namespace quarnel {

// The VALID column's words, one per fix bit (bit 0 "No fix" to bit 8 "Simulator"); the writer
// prints them and the track readers read them back.
inline constexpr std::array<const char*, 9> kCsvValidNames = {"No fix",
                                                              "SPS",
                                                              "DGPS",
                                                              "PPS",
                                                              "RTK",
                                                              "FRTK",
                                                              "Estimated (dead reckoning)",
                                                              "Manual input mode",
                                                              "Simulator"};

// Column bits of the mask that never come from a logger.
inline constexpr int32_t kCsvTrackNumberBit = 0x01000000;  // TRACK NUMBER (binary-mode loggers)
// The auxiliary columns 1 to 4 of binary-mode loggers: 0x00100000 << (column - 1).
inline constexpr int32_t kCsvAuxBit1 = 0x00100000;

// An auxiliary column of a binary-mode logger, from the model's layout description.
struct CsvAuxColumn {
  std::string name;    // header name ("Aux1" when the layout gives none)
  std::string format;  // "%W.PF" (value with P decimals) or "Nx" / "NX" (N bytes in hex, least
                       // or most significant first)
};

// What the writer needs of the connected model.
struct CsvModel {
  std::string name;        // display name appended to the header (with WithGPSname)
  int32_t formatCode = 0;  // its record variant: whether the RCR column is always written;
                           // binary-mode loggers: auxiliary columns, no DISTANCE/HEADING
  std::array<CsvAuxColumn, 4> aux{};
};

// The header line, without a line end.
std::string CsvHeaderLine(const ExportOptions& options, const CsvModel& model, int32_t mask);

// Appends the body to `out`: for each fix record a CR LF and its cells. Reading starts at record
// index `start` and, when start is above 0, wraps to the beginning at the end of the store and
// stops on reaching `start` again (ring order). With `firstOnly` it stops after the first record
// whose Time is neither NaN nor 0 and returns that Time (0 when there is none); otherwise it
// returns the Time of the last record read (0 when NaN or when nothing was read).
double CsvBody(const RecordStore& store, const ExportOptions& options, const CsvModel& model,
               int32_t mask, size_t start, bool firstOnly, std::string& out);
// The same into a sink, a chunk at a time.
double CsvBody(const RecordStore& store, const ExportOptions& options, const CsvModel& model,
               int32_t mask, size_t start, bool firstOnly, TextSink& out);

// The whole file text: header line, body from the store's newest-record mark, final CR LF.
std::string WriteCsv(const RecordStore& store, const ExportOptions& options, const CsvModel& model,
                     int32_t mask);
// The same text into a sink (a file being written), a chunk at a time.
void WriteCsv(const RecordStore& store, const ExportOptions& options, const CsvModel& model,
              int32_t mask, TextSink& out);

// The Time of the first record in output order (from the newest-record mark) whose Time is
// neither NaN nor 0; 0 when there is none. Used to name the saved files.
double CsvFirstRecordTime(const RecordStore& store);

// A hex-marked auxiliary value: rounded to the nearest integer (halves to even), its N lowest
// bytes as two upper-case hex digits each, separated by blanks; "Nx" least significant byte
// first, "NX" most significant first. 258 with "2X" gives "01 02", with "2x" "02 01".
std::string CsvShowAsBytes(double value, const std::string& format);

}  // namespace quarnel
