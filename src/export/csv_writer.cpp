#include "export/csv_writer.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "export/log_fields.h"
#include "export/record_variant.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr int16_t kAbsentI16 = static_cast<int16_t>(kAbsent16);

bool Has(int32_t mask, uint32_t bit) {
  return (static_cast<uint32_t>(mask) & bit) != 0;
}
// The RCR column: always for the variants whose records may carry a waypoint mark without it.
bool RcrColumn(int32_t formatCode, int32_t mask) {
  return VariantOf(formatCode).rcrColumnAlways || Has(mask, kMaskRcr);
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
  static constexpr const char* kDigits[9] = {"0", "1", "2", "3", "4", "5", "6", "7", "8"};
  if (valid == kAbsent16) return nullptr;
  for (int bit = 0; bit < 9; ++bit) {
    if ((valid & (1u << bit)) != 0)
      return byValue ? kDigits[bit] : kCsvValidNames[static_cast<size_t>(bit)];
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
  auto part = [&](uint32_t bit, int16_t value, bool dash) {
    if (!Has(mask, bit) || value == kAbsentI16) {
      out += " -";
    } else {
      AppendInt2(out, value);
      if (dash) out += '-';
    }
  };
  part(kMaskElevation, e.Elevation, true);
  part(kMaskAzimuth, e.Azimuth, true);
  part(kMaskSnr, e.Snr, false);
  if (out.back() == '-') out.pop_back();
  out += e.Kind == kKindSatellite ? ';' : ',';
}

// The auxiliary columns of a binary-mode logger, in the place of DISTANCE and HEADING.
void AppendAux(std::string& out, const Layout& l, const LogRecord& r) {
  for (int i = 0; i < 4; ++i) {
    if (!Has(l.mask, static_cast<uint32_t>(kCsvAuxBit1) << i)) continue;
    const double v = r.Aux[i];
    const std::string& format = l.model.aux[static_cast<size_t>(i)].format;
    if (!std::isnan(v)) {
      out +=
          !format.empty() && format[0] == '%' ? FormatFloat(format, v) : CsvShowAsBytes(v, format);
    }
    out += ',';
  }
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
  if (Has(mask, static_cast<uint32_t>(kCsvTrackNumberBit))) {
    if (r.Valid != kAbsent16) AppendInt(out, r.TrackNumber);
    out += ',';
  }
  // A log that changed its format part-way: the columns are those of every format, and a record
  // written without a column's field leaves it empty.
  const auto lacks = [&r](uint32_t bit) { return r.Format != 0 && (r.Format & bit) == 0; };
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
  const auto dop = [&](uint16_t value) {
    if (value != kAbsent16) AppendFixed(out, value / 100.0, 3, 2);
    out += ',';
  };
  for (const LogFieldRow* column : CsvColumns()) {
    const LogField f = column->field;
    if (l.binary && f == LogField::Distance) AppendAux(out, l, r);
    if (l.binary && !column->csvBinaryMode) continue;
    // The columns of the header line: the time columns whatever the mask (empty without UTC,
    // so that every later cell stays under its title).
    const bool inHeader = f == LogField::Rcr   ? l.rcrColumn
                          : f == LogField::Utc ? true
                                               : Has(mask, MaskOf(f));
    if (!inHeader) continue;
    switch (f) {
      case LogField::Rcr:
        if (r.Rcr == kAbsent16) {
          if (!Has(mask, kMaskRcr) || !lacks(kMaskRcr)) out += 'T';
        } else {
          if ((r.Rcr & 0x0001) != 0) out += 'T';
          if ((r.Rcr & 0x0002) != 0) out += 'S';
          if ((r.Rcr & 0x0004) != 0) out += 'D';
          if ((r.Rcr & 0x0008) != 0) out += 'B';
        }
        out += ',';
        break;
      case LogField::Utc: {
        const char separator = o.DateInTime ? ' ' : ',';
        if (std::isnan(r.Time) || lacks(kMaskUtc) || !Has(mask, kMaskUtc)) {
          out += separator;
          out += ',';
        } else {
          const double shown = o.Split.zone ? r.Time + o.Split.zone(r.Time) : r.Time;
          AppendDateTime(out, shown, Has(mask, kMaskMillisecond) && !lacks(kMaskMillisecond),
                         separator);
        }
        break;
      }
      case LogField::Valid:
        if (const char* text = ValidText(r.Valid, o.ValidByValue)) out += text;
        out += ',';
        break;
      case LogField::Latitude:
        coordinate(r.Latitude, ",S,", ",N,");
        break;
      case LogField::Longitude:
        coordinate(r.Longitude, ",W,", ",E,");
        break;
      case LogField::Height:
        if (!std::isnan(r.Height)) {
          AppendFixed(out, r.Height, l.altWidth, l.altDecimals);
          if (o.Units) out += " M";
        }
        out += ',';
        break;
      case LogField::Speed:
        if (!std::isnan(r.Speed)) {
          AppendFixed(out, r.Speed, l.speedWidth, l.speedDecimals);
          if (o.Units) out += " km/h";
        }
        out += ',';
        break;
      case LogField::Distance:
        if (!std::isnan(r.Distance)) {
          AppendFixed(out, r.Distance, 3, 2);
          if (o.Units) out += " M";
        }
        out += ',';
        break;
      case LogField::Heading:
        if (!std::isnan(r.Heading)) AppendFixed(out, r.Heading, 3, 2);
        out += ',';
        break;
      case LogField::Dsta:
        if (r.Dsta != kAbsent16) AppendInt(out, r.Dsta);
        out += ',';
        break;
      case LogField::Dage:
        if (!std::isnan(r.Dage)) AppendFixed(out, r.Dage, 3, 1);
        out += ',';
        break;
      case LogField::Pdop:
        dop(r.Pdop);
        break;
      case LogField::Hdop:
        dop(r.Hdop);
        break;
      case LogField::Vdop:
        dop(r.Vdop);
        break;
      case LogField::Nsat:
        if (r.SatsInView != 0 && r.SatsInView != kAbsent16) {
          AppendInt(out, r.SatsUsed);
          out += o.SepUsedView ? "," : "(";
          AppendInt(out, r.SatsInView);
          out += o.SepUsedView ? "," : "),";
        } else {
          out += o.SepUsedView ? ",," : ",";
        }
        break;
      case LogField::Sid:
        if (r.Kind == kKindFixWithSats) {
          for (const LogRecord& e : entries) AppendSatellite(out, r, e, mask);
        }
        break;
      default:
        break;
    }
  }
  // SEPARATOR: the letters of the record's marker set. Nothing fills that set, so the cell stays
  // empty; the header still names the column when the option is on.
}

}  // namespace

std::string CsvHeaderLine(const ExportOptions& o, const CsvModel& model, int32_t mask) {
  std::string h;
  if (o.Index) h += "INDEX,";
  if (Has(mask, static_cast<uint32_t>(kCsvTrackNumberBit))) h += "TRACK NUMBER,";
  const bool binary = IsBinaryMode(model.formatCode);
  for (const LogFieldRow* column : CsvColumns()) {
    const LogField f = column->field;
    if (binary && f == LogField::Distance) {
      for (int i = 0; i < 4; ++i) {
        if (Has(mask, static_cast<uint32_t>(kCsvAuxBit1) << i))
          h += model.aux[static_cast<size_t>(i)].name + ",";
      }
    }
    if (binary && !column->csvBinaryMode) continue;
    // RCR: also for the variants that may mark a waypoint without it; the time columns whatever
    // the mask.
    const bool shown = f == LogField::Rcr   ? RcrColumn(model.formatCode, mask)
                       : f == LogField::Utc ? true
                                            : Has(mask, MaskOf(f));
    if (!shown) continue;
    const bool split = (f == LogField::Utc && !o.DateInTime) ||
                       ((f == LogField::Latitude || f == LogField::Longitude) && o.NSEW) ||
                       (f == LogField::Nsat && o.SepUsedView);
    h += split ? column->csvSplitTitle : column->csvTitle;
    h += ',';
  }
  if (o.Separator) h += "SEPARATOR,";
  if (o.WithGPSname) h += model.name;
  return h;
}

double CsvBody(const RecordStore& store, const ExportOptions& options, const CsvModel& model,
               int32_t mask, size_t start, bool firstOnly, std::string& out) {
  TextSink sink;
  sink.Text().swap(out);
  const double time = CsvBody(store, options, model, mask, start, firstOnly, sink);
  out = sink.Take();
  return time;
}

double CsvBody(const RecordStore& store, const ExportOptions& options, const CsvModel& model,
               int32_t mask, size_t start, bool firstOnly, TextSink& out) {
  const RecordList recs = store.Records();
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
    AppendLine(out.Text(), layout, r, entries, ++line);
    out.Pour();
    last = std::isnan(r.Time) ? 0 : r.Time;
  }
  return firstOnly ? 0 : last;
}

void WriteCsv(const RecordStore& store, const ExportOptions& options, const CsvModel& model,
              int32_t mask, TextSink& out) {
  out.Text() += CsvHeaderLine(options, model, mask);
  CsvBody(store, options, model, mask, store.NewestIndex(), false, out);
  out.Text() += "\r\n";
}

std::string WriteCsv(const RecordStore& store, const ExportOptions& options, const CsvModel& model,
                     int32_t mask) {
  TextSink sink;
  sink.Text().reserve(store.Count() * 96 + 256);
  WriteCsv(store, options, model, mask, sink);
  return sink.Take();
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
