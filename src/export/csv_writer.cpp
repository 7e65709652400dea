#include "export/csv_writer.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "export/record_variant.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

// Record-content mask bits of the log format.
constexpr int32_t kUtc = 0x00000001;
constexpr int32_t kValid = 0x00000002;
constexpr int32_t kLatitude = 0x00000004;
constexpr int32_t kLongitude = 0x00000008;
constexpr int32_t kHeight = 0x00000010;
constexpr int32_t kSpeed = 0x00000020;
constexpr int32_t kHeading = 0x00000040;
constexpr int32_t kDsta = 0x00000080;
constexpr int32_t kDage = 0x00000100;
constexpr int32_t kPdop = 0x00000200;
constexpr int32_t kHdop = 0x00000400;
constexpr int32_t kVdop = 0x00000800;
constexpr int32_t kNsat = 0x00001000;
constexpr int32_t kSid = 0x00002000;
constexpr int32_t kElevation = 0x00004000;
constexpr int32_t kAzimuth = 0x00008000;
constexpr int32_t kSnr = 0x00010000;
constexpr int32_t kRcr = 0x00020000;
constexpr int32_t kMillisecond = 0x00040000;
constexpr int32_t kDistance = 0x00080000;

constexpr int16_t kAbsentI16 = static_cast<int16_t>(kAbsent16);

bool Has(int32_t mask, int32_t bit) {
  return (mask & bit) != 0;
}
// The RCR column: always for the variants whose records may carry a waypoint mark without it.
bool RcrColumn(int32_t formatCode, int32_t mask) {
  return VariantOf(formatCode).rcrColumnAlways || Has(mask, kRcr);
}

// "%W.Pf": `decimals` digits after the point, padded with blanks on the left to `width`.
void AppendFixed(std::string& out, double value, int width, int decimals) {
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  const size_t len = res.ec == std::errc() ? static_cast<size_t>(res.ptr - buf) : 0;
  if (static_cast<int>(len) < width) out.append(static_cast<size_t>(width) - len, ' ');
  out.append(buf, len);
}

void AppendInt(std::string& out, int64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

// "%2.2d": at least two digits, zero-filled; a negative value keeps its sign in front.
void AppendInt2(std::string& out, int value) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  if (value < 10) out += '0';
  AppendInt(out, value);
}

void AppendDigits(std::string& out, int value, int digits) {
  char buf[12];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  const int len = static_cast<int>(res.ptr - buf);
  if (len < digits) out.append(static_cast<size_t>(digits - len), '0');
  out.append(buf, res.ptr);
}

// The VALID cell text by the lowest set fix bit; nullptr when none is set.
const char* ValidText(uint16_t valid, bool byValue) {
  static constexpr const char* kNames[9] = {"No fix",
                                            "SPS",
                                            "DGPS",
                                            "PPS",
                                            "RTK",
                                            "FRTK",
                                            "Estimated (dead reckoning)",
                                            "Manual input mode",
                                            "Simulator"};
  static constexpr const char* kDigits[9] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
  if (valid == kAbsent16) return nullptr;
  for (int bit = 0; bit < 9; ++bit) {
    if ((valid & (1u << bit)) != 0) return byValue ? kDigits[bit] : kNames[bit];
  }
  return nullptr;
}

// The per-line settings worked out once per call.
struct Layout {
  const ExportOptions& o;
  const CsvModel& model;
  int32_t mask;
  int latWidth, latDecimals;
  int altWidth, altDecimals;
  int speedWidth, speedDecimals;
  bool rcrColumn;
  bool binary;

  Layout(const ExportOptions& options, const CsvModel& m, int32_t msk)
      : o(options), model(m), mask(msk) {
    latDecimals =
        options.LatLonDecimal >= 4 && options.LatLonDecimal <= 8 ? options.LatLonDecimal : 6;
    altDecimals =
        options.AltitudeDecimal >= 1 && options.AltitudeDecimal <= 8 ? options.AltitudeDecimal : 4;
    speedDecimals =
        options.SpeedDecimal >= 1 && options.SpeedDecimal <= 8 ? options.SpeedDecimal : 4;
    latWidth = latDecimals + 2;
    altWidth = altDecimals + 2;
    speedWidth = speedDecimals + 2;
    rcrColumn = RcrColumn(m.formatCode, msk);
    binary = IsBinaryMode(m.formatCode);
  }
};

void AppendDateTime(std::string& out, double time, bool milliseconds, char separator) {
  const DateTimeParts p = DecodeDateTime(time);
  AppendDigits(out, p.year, 4);
  out += '/';
  AppendDigits(out, p.month, 2);
  out += '/';
  AppendDigits(out, p.day, 2);
  out += separator;
  AppendDigits(out, p.hour, 2);
  out += ':';
  AppendDigits(out, p.minute, 2);
  out += ':';
  AppendDigits(out, p.second, 2);
  if (milliseconds) {
    out += '.';
    AppendDigits(out, p.millisecond, 3);
  }
  out += ',';
}

// One satellite entry of the SAT INFO cell: "#05-45-123-38", absent values as " ", the trailing
// "-" dropped.
void AppendSatellite(std::string& out, const LogRecord& fix, const LogRecord& e, int32_t mask) {
  if (fix.SatsUsed == 0) {
    out += "00-00-00-00,";
    return;
  }
  if ((e.Sid & 0x100) != 0) out += '#';
  AppendInt2(out, e.Sid & 0xFF);
  out += '-';
  auto part = [&](int32_t bit, int16_t value, bool dash) {
    if (!Has(mask, bit) || value == kAbsentI16) {
      out += " -";
    } else {
      AppendInt2(out, value);
      if (dash) out += '-';
    }
  };
  part(kElevation, e.Elevation, true);
  part(kAzimuth, e.Azimuth, true);
  part(kSnr, e.Snr, false);
  if (out.back() == '-') out.pop_back();
  out += e.Kind == kKindSatellite ? ';' : ',';
}

void AppendLine(std::string& out, const Layout& l, const LogRecord& r,
                const std::vector<LogRecord>& entries, int line) {
  const ExportOptions& o = l.o;
  const int32_t mask = l.mask;
  out += "\r\n";
  if (o.Index) {
    AppendInt(out, line);
    out += ',';
  }
  if (Has(mask, kCsvTrackNumberBit)) {
    if (r.Valid != kAbsent16) AppendInt(out, r.TrackNumber);
    out += ',';
  }
  // A log that changed its format part-way: the columns are those of every format, and a record
  // written without a column's field leaves it empty.
  const auto lacks = [&r](int32_t bit) {
    return r.Format != 0 && (r.Format & static_cast<uint32_t>(bit)) == 0;
  };
  if (l.rcrColumn) {
    if (r.Rcr == kAbsent16) {
      if (!Has(mask, kRcr) || !lacks(kRcr)) out += 'T';
    } else {
      if ((r.Rcr & 0x0001) != 0) out += 'T';
      if ((r.Rcr & 0x0002) != 0) out += 'S';
      if ((r.Rcr & 0x0004) != 0) out += 'D';
      if ((r.Rcr & 0x0008) != 0) out += 'B';
    }
    out += ',';
  }
  if (Has(mask, kUtc)) {
    const char separator = o.DateInTime ? ' ' : ',';
    if (std::isnan(r.Time) || lacks(kUtc)) {
      out += separator;
      out += ',';
    } else {
      const double shown = o.Split.zone ? r.Time + o.Split.zone(r.Time) : r.Time;
      AppendDateTime(out, shown, Has(mask, kMillisecond) && !lacks(kMillisecond), separator);
    }
  }
  if (Has(mask, kValid)) {
    if (const char* text = ValidText(r.Valid, o.ValidByValue)) out += text;
    out += ',';
  }
  // A coordinate: signed, or with N/S, E/W as its own cell and the value unsigned.
  const auto coordinate = [&](double v, const char* negative, const char* positive) {
    if (o.NSEW) {
      AppendFixed(out, v < 0 ? -v : v, l.latWidth, l.latDecimals);
      out += v < 0 ? negative : positive;
    } else {
      AppendFixed(out, v, l.latWidth, l.latDecimals);
      out += ',';
    }
  };
  if (Has(mask, kLatitude)) coordinate(r.Latitude, ",S,", ",N,");
  if (Has(mask, kLongitude)) coordinate(r.Longitude, ",W,", ",E,");
  if (Has(mask, kHeight)) {
    if (!std::isnan(r.Height)) {
      AppendFixed(out, r.Height, l.altWidth, l.altDecimals);
      if (o.Units) out += " M";
    }
    out += ',';
  }
  if (Has(mask, kSpeed)) {
    if (!std::isnan(r.Speed)) {
      AppendFixed(out, r.Speed, l.speedWidth, l.speedDecimals);
      if (o.Units) out += " km/h";
    }
    out += ',';
  }
  if (l.binary) {
    for (int i = 0; i < 4; ++i) {
      if (!Has(mask, kCsvAuxBit1 << i)) continue;
      const double v = r.Aux[i];
      const std::string& format = l.model.aux[static_cast<size_t>(i)].format;
      if (!std::isnan(v)) {
        out += !format.empty() && format[0] == '%' ? FormatFloat(format, v)
                                                   : CsvShowAsBytes(v, format);
      }
      out += ',';
    }
  } else {
    if (Has(mask, kDistance)) {
      if (!std::isnan(r.Distance)) {
        AppendFixed(out, r.Distance, 3, 2);
        if (o.Units) out += " M";
      }
      out += ',';
    }
    if (Has(mask, kHeading)) {
      if (!std::isnan(r.Heading)) AppendFixed(out, r.Heading, 3, 2);
      out += ',';
    }
  }
  if (Has(mask, kDsta)) {
    if (r.Dsta != kAbsent16) AppendInt(out, r.Dsta);
    out += ',';
  }
  if (Has(mask, kDage)) {
    if (!std::isnan(r.Dage)) AppendFixed(out, r.Dage, 3, 1);
    out += ',';
  }
  for (const auto& [bit, value] :
       {std::pair{kPdop, r.Pdop}, std::pair{kHdop, r.Hdop}, std::pair{kVdop, r.Vdop}}) {
    if (!Has(mask, bit)) continue;
    if (value != kAbsent16) AppendFixed(out, value / 100.0, 3, 2);
    out += ',';
  }
  if (Has(mask, kNsat)) {
    if (r.SatsInView != 0 && r.SatsInView != kAbsent16) {
      AppendInt(out, r.SatsUsed);
      out += o.SepUsedView ? "," : "(";
      AppendInt(out, r.SatsInView);
      out += o.SepUsedView ? "," : "),";
    } else {
      out += o.SepUsedView ? ",," : ",";
    }
  }
  if (Has(mask, kSid) && r.Kind == kKindFixWithSats) {
    for (const LogRecord& e : entries) AppendSatellite(out, r, e, mask);
  }
  // SEPARATOR: the letters of the record's marker set. Nothing fills that set, so the cell stays
  // empty; the header still names the column when the option is on.
}

}  // namespace

std::string CsvHeaderLine(const ExportOptions& o, const CsvModel& model, int32_t mask) {
  std::string h;
  if (o.Index) h += "INDEX,";
  if (Has(mask, kCsvTrackNumberBit)) h += "TRACK NUMBER,";
  if (RcrColumn(model.formatCode, mask)) h += "RCR,";
  h += o.DateInTime ? "TIME," : "DATE,TIME,";
  if (Has(mask, kValid)) h += "VALID,";
  if (Has(mask, kLatitude)) h += o.NSEW ? "LATITUDE,N/S," : "LATITUDE,";
  if (Has(mask, kLongitude)) h += o.NSEW ? "LONGITUDE,E/W," : "LONGITUDE,";
  if (Has(mask, kHeight)) h += "HEIGHT,";
  if (Has(mask, kSpeed)) h += "SPEED,";
  if (IsBinaryMode(model.formatCode)) {
    for (int i = 0; i < 4; ++i) {
      if (Has(mask, kCsvAuxBit1 << i)) h += model.aux[static_cast<size_t>(i)].name + ",";
    }
  } else {
    if (Has(mask, kDistance)) h += "DISTANCE,";
    if (Has(mask, kHeading)) h += "HEADING,";
  }
  if (Has(mask, kDsta)) h += "DSTA,";
  if (Has(mask, kDage)) h += "DAGE,";
  if (Has(mask, kPdop)) h += "PDOP,";
  if (Has(mask, kHdop)) h += "HDOP,";
  if (Has(mask, kVdop)) h += "VDOP,";
  if (Has(mask, kNsat)) h += o.SepUsedView ? "USED SAT,VIEW SAT," : "NSAT (USED/VIEW),";
  if (Has(mask, kSid)) h += "SAT INFO (SID-ELE-AZI-SNR),";
  if (o.Separator) h += "SEPARATOR,";
  if (o.WithGPSname) h += model.name;
  return h;
}

double CsvBody(const RecordStore& store, const ExportOptions& options, const CsvModel& model,
               int32_t mask, size_t start, bool firstOnly, std::string& out) {
  const std::vector<LogRecord>& recs = store.Records();
  const size_t n = recs.size();
  if (n == 0) return 0;
  // Ring order: from `start` to the end, then from the beginning up to `start`.
  const size_t s = start < n ? start : 0;
  const Layout layout(options, model, mask);
  std::vector<LogRecord> entries;  // the current fix's satellite entries, in order
  double last = 0;
  int line = 0;
  size_t k = 0;
  while (k < n) {
    const LogRecord& r = recs[(s + k) % n];
    ++k;
    if ((r.Kind & 1) != 0) continue;  // a satellite entry without its fix record
    entries.clear();
    if (r.Kind == kKindFixWithSats) {
      while (k < n) {
        const LogRecord& e = recs[(s + k) % n];
        if ((e.Kind & 1) == 0) break;
        entries.push_back(e);
        ++k;
        if (e.Kind == kKindLastSatellite) break;
      }
    }
    if (firstOnly) {
      if (!std::isnan(r.Time) && r.Time != 0) return r.Time;
      continue;
    }
    AppendLine(out, layout, r, entries, ++line);
    last = std::isnan(r.Time) ? 0 : r.Time;
  }
  return firstOnly ? 0 : last;
}

std::string WriteCsv(const RecordStore& store, const ExportOptions& options, const CsvModel& model,
                     int32_t mask) {
  std::string text = CsvHeaderLine(options, model, mask);
  text.reserve(store.Count() * 96 + 256);
  CsvBody(store, options, model, mask, store.NewestIndex(), false, text);
  text += "\r\n";
  return text;
}

double CsvFirstRecordTime(const RecordStore& store) {
  std::string unused;
  return CsvBody(store, ExportOptions{}, CsvModel{}, 0, store.NewestIndex(), true, unused);
}

std::string CsvShowAsBytes(double value, const std::string& format) {
  int count = !format.empty() && format[0] >= '1' && format[0] <= '8' ? format[0] - '0' : 0;
  const bool mostFirst = format.size() > 1 && format[1] == 'X';
  double rounded = std::nearbyint(value);  // the default rounding mode: halves to even
  if (std::isnan(rounded)) rounded = 0;
  int64_t v = 0;
  if (rounded >= 9.2233720368547758e18) {
    v = std::numeric_limits<int64_t>::max();
  } else if (rounded <= -9.2233720368547758e18) {
    v = std::numeric_limits<int64_t>::min();
  } else {
    v = static_cast<int64_t>(rounded);
  }
  const uint64_t bits = static_cast<uint64_t>(v);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int byte = mostFirst ? count - 1 - i : i;
    const unsigned b = static_cast<unsigned>((bits >> (8 * byte)) & 0xFF);
    if (i > 0) text += ' ';
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace quarnel
