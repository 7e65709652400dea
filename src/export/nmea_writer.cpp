/*
 * Turns the decoded record store into NMEA sentence text. It walks the ring of records once,
 * starting at the newest-record mark, and for each fix record writes an optional $GPWPL, then
 * $GPGGA and $GPRMC, then $GPGSA and $GPGSV when the mask holds DOP or satellite-id fields.
 * Helpers in the anonymous namespaces format coordinates, DOPs and satellite fields and map the
 * validity bits to the quality, mode and fix-type letters. The string overload reserves space and
 * fills a TextSink through the sink overload, which pours the sink once per loop step.
 */
#include "export/nmea_writer.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "device/sentence_codec.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

// "ddmm.mmmm" (pointPos 5) or "dddmm.mmmm" (pointPos 6) from the absolute value in degrees.
std::string DegreesMinutes(double value, int decimals, size_t pointPos) {
  // Worked case: 12.9999999 at 4 decimals gives minutes "60.0000", which carries to whole 13 and
  // "0.0000". Padding then gives "1300.0000" for latitude or "01300.0000" for longitude.
  double a = std::fabs(value);
  double whole = std::floor(a);
  std::string minutes = FixedText((a - whole) * 60.0, decimals);
  // Minutes that round up to 60 at this number of decimals carry into the degrees.
  if (minutes.size() >= 2 && minutes[0] == '6' && minutes[1] == '0' &&
      (minutes.size() == 2 || minutes[2] == '.')) {
    whole += 1;
    minutes = FixedText(0.0, decimals);
  }
  // Minutes without a decimal point give an empty text, which Coordinate turns into the empty pair
  // ",".
  if (minutes.empty() || minutes.find('.') == std::string::npos) return {};
  while (minutes.find('.') < 2) minutes.insert(0, "0");
  std::string text = FormatInt("%d", static_cast<int64_t>(whole)) + minutes;
  while (text.find('.') < pointPos - 1) text.insert(0, "0");
  return text;
}

// Yields two NMEA fields, value and hemisphere letter, which is picked by the sign of the value.
// NaN or an unformattable value gives "," so both fields stay empty.
std::string Coordinate(double value, int decimals, size_t pointPos, char positive, char negative) {
  if (std::isnan(value)) return ",";
  std::string text = DegreesMinutes(value, decimals, pointPos);
  if (text.empty()) return ",";
  text += ',';
  text += value < 0 ? negative : positive;
  return text;
}

// DOPs are held in hundredths, so 125 is written "1.25". An unmasked or absent value leaves the
// field empty.
std::string Dop(int32_t mask, int32_t bit, uint16_t value) {
  if (!(mask & bit) || value == kAbsent16) return {};
  return FormatFloat("%4.2f", value / 100.0);
}

// A two-digit field with its separating comma, so 7 becomes "07,".
std::string Sat2(int value) {
  return FormatInt("%02d", value) + ",";
}

std::string Sentence(std::string body) {
  return FrameSentence(body);
}

// One row per validity bit: the $GPGGA quality digit, the $GPRMC mode letter and the $GPSA fix
// type.
struct FixStatus {
  const char* quality;
  const char* mode;
  const char* gsaFix;  // nullptr: by satellite count
};

// The lowest set bit among the first nine picks the row. For example, 0x0002 (bit 1) gives quality
// "1" and mode "A", with the GSA fix type taken from the satellite count. No such bit gives empty
// quality and mode.
FixStatus StatusOf(uint16_t valid) {
  static constexpr FixStatus kTable[] = {
      {"0", "N", "1"},     {"1", "A", nullptr}, {"2", "D", nullptr},
      {"3", "D", nullptr}, {"4", "D", nullptr}, {"5", "D", nullptr},
      {"6", "E", "1"},     {"7", "M", "1"},     {"8", "S", "1"},
  };
  for (int bit = 0; bit < 9; ++bit)
    if (valid & (1u << bit)) return kTable[bit];
  return {"", "", nullptr};
}

}  // namespace

// For example, 0 or 9 falls back, while 5 is kept.
int NmeaDecimals(int value, int fallback) {
  return value >= 1 && value <= 8 ? value : fallback;
}

std::string NmeaLatitude(double degrees, int decimals) {
  return Coordinate(degrees, decimals, 5, 'N', 'S');
}

std::string NmeaLongitude(double degrees, int decimals) {
  return Coordinate(degrees, decimals, 6, 'E', 'W');
}

std::string NmeaOutOfRangeMessage(int outOfRange, bool english) {
  std::string head =
      english
          ? " The latitude longitude outside the geoid range is contained.\r\n Number of points = "
          : " ジオイド範囲外の緯度経度が含まれています。\r\n ポイント件数 = ";
  return head + std::to_string(outOfRange);
}

namespace {

// The fields the sentences carry, by the log field table.
constexpr uint32_t kNmeaFields = FieldsWhere([](const LogFieldRow& f) { return f.nmea; });

}  // namespace

std::string WriteNmea(const RecordStore& store, const NmeaOptions& options, int32_t columns,
                      const GeoidLookup& geoidHeight, int& outOfRange) {
  TextSink sink;
  // Reserves about 160 bytes of text per record before writing.
  sink.Text().reserve(store.Count() * 160);
  WriteNmea(store, options, columns, geoidHeight, outOfRange, sink);
  return sink.Take();
}

void WriteNmea(const RecordStore& store, const NmeaOptions& options, int32_t columns,
               const GeoidLookup& geoidHeight, int& outOfRange, TextSink& sink) {
  const int latDec = NmeaDecimals(options.latLonDecimals, 6);
  const int altDec = NmeaDecimals(options.altitudeDecimals, 4);
  const int spdDec = NmeaDecimals(options.speedDecimals, 4);
  // The trimmed fixed geoid text is written as is, and its numeric value is subtracted from
  // heights.
  const std::string fixedGeoid(TrimControl(options.fixedGeoidText));
  const double fixedGeoidValue = FloatValue(fixedGeoid);

  // Reset before the empty-store return, so an empty log reports 0.
  outOfRange = 0;
  int waypoints = 0;
  std::string& out = sink.Text();
  const RecordList recs = store.Records();
  const size_t n = recs.size();
  if (n == 0) return;
  // Starts at the newest-record index when it is a valid index, else at 0. Indexing modulo n
  // visits each record exactly once.
  const size_t start = store.NewestIndex() < n ? store.NewestIndex() : 0;

  // Working values: a field whose bit is not in the mask keeps the previous record's value.
  uint16_t valid = 0;
  int16_t satsUsed = 0;
  bool satsUsedPresent = false;

  struct Sat {
    int sid, elevation, azimuth, snr;
  };
  std::vector<Sat> sats;

  for (size_t step = 0; step < n;) {
    sink.Pour();
    const LogRecord& r = recs[(start + step) % n];
    ++step;
    if (r.Kind != kKindFix && r.Kind != kKindFixWithSats) continue;  // stray satellite entry
    // The fields of this record: those of the log's mask that the record's own format holds (a
    // log may change its format part-way) and that NMEA sentences carry.
    const int32_t mask = (r.Format != 0 ? columns & static_cast<int32_t>(r.Format) : columns) &
                         static_cast<int32_t>(kNmeaFields);
    // The satellite entries that follow a fix-with-satellites record are consumed here, up to a
    // last-satellite entry or any other kind. Advancing `step` past them keeps them from being
    // visited again.
    sats.clear();
    if (r.Kind == kKindFixWithSats) {
      while (step < n) {
        const LogRecord& s = recs[(start + step) % n];
        if (s.Kind != kKindSatellite && s.Kind != kKindLastSatellite) break;
        ++step;
        sats.push_back({s.Sid, s.Elevation, s.Azimuth, s.Snr});
        if (s.Kind == kKindLastSatellite) break;
      }
    }

    // Time and date.
    std::string time, date;
    // Time and date need the UTC bit and a real time; otherwise both fields stay empty.
    if ((mask & kMaskUtc) && !std::isnan(r.Time)) {
      time = FormatDateTime((mask & kMaskMillisecond) ? "hhnnss.zzz" : "hhnnss", r.Time);
      date = FormatDateTime("ddmmyy", r.Time);
    }

    // Fix status.
    if (mask & kMaskValid)
      valid = r.Valid;
    else
      valid = 0x0002;
    // Without the valid bit, 0x0002 stands in as quality "1" and mode "A".
    const FixStatus status = StatusOf(valid);
    const std::string_view quality = status.quality;
    // Only qualities 1 to 5 make $GPRMC active ("A"); every other quality writes "V".
    const bool active = quality.size() == 1 && quality[0] >= '1' && quality[0] <= '5';

    const std::string lat =
        (mask & kMaskLatitude) ? NmeaLatitude(r.Latitude, latDec) : std::string(",");
    const std::string lon =
        (mask & kMaskLongitude) ? NmeaLongitude(r.Longitude, latDec) : std::string(",");

    // Geoid.
    std::string geoidText;
    double geoid = 0;
    // In grid mode, every fix whose look-up gives NaN counts as out of range and leaves the geoid
    // field empty. An unset look-up also gives NaN.
    if (!options.useGrid) {
      geoidText = fixedGeoid.empty() ? std::string(",") : fixedGeoid + ",M";
      geoid = fixedGeoid.empty() ? 0 : fixedGeoidValue;
    } else {
      double g = geoidHeight ? geoidHeight(r.Latitude, r.Longitude) : kNaN;
      if (std::isnan(g)) {
        geoidText = ",";
        ++outOfRange;
      } else {
        geoid = g;
        geoidText = FixedText(g, altDec) + ",M";
      }
    }

    // Height, taken at single precision as logged.
    std::string height = ",";
    if (mask & kMaskHeight) {
      double h = static_cast<float>(r.Height);
      if (!std::isnan(h)) {
        // The geoid is subtracted only when a geoid field is written and the model does not log
        // heights above sea level. For example, height 100 with geoid 40 at 4 decimals gives
        // "60.0000,M".
        if (geoidText != "," && !options.heightsAboveMsl) h -= geoid;
        height = FixedText(h, altDec) + ",M";
      }
    }

    std::string speed;
    if (mask & kMaskSpeed) {
      double v = static_cast<float>(r.Speed);
      // Divides by 1.852 to get knots, so 18.52 becomes "10.0000" at 4 decimals.
      if (!std::isnan(v)) speed = FixedText(v / 1.852, spdDec);
    }
    std::string heading;
    if ((mask & kMaskHeading) && !std::isnan(r.Heading)) heading = FormatFloat("%4.2f", r.Heading);
    std::string dsta;
    if ((mask & kMaskDsta) && r.Dsta != kAbsent16) dsta = FormatInt("%04d", r.Dsta);
    std::string dage;
    if ((mask & kMaskDage) && !std::isnan(r.Dage))
      dage = FormatInt("%04d", std::llround(static_cast<double>(r.Dage)));
    const std::string pdop = Dop(mask, kMaskPdop, r.Pdop);
    const std::string hdop = Dop(mask, kMaskHdop, r.Hdop);
    const std::string vdop = Dop(mask, kMaskVdop, r.Vdop);
    // Satellites used is only updated when the NSAT bit is present, so a record without it repeats
    // the last known count.
    if (mask & kMaskNsat) {
      satsUsedPresent = r.SatsUsed != static_cast<int16_t>(kAbsent16);
      if (satsUsedPresent) satsUsed = r.SatsUsed;
    }
    const std::string used = satsUsedPresent ? std::to_string(satsUsed) : std::string();
    // Waypoint for a button or marked record. The record's own mark counts with or without RCR
    // in the mask: a Holux waypoint text marks its record (Rcr 0x8008) when there is no RCR
    // field.
    if (r.Rcr != kAbsent16 && (r.Rcr & (kRcrButton | kRcrHoluxWaypoint))) {
      ++waypoints;
      out += Sentence("$GPWPL," + lat + "," + lon + "," + options.wplPrefix +
                      std::to_string(waypoints));
    }
    out += Sentence("$GPGGA," + time + "," + lat + "," + lon + "," + std::string(quality) + "," +
                    used + "," + hdop + "," + height + "," + geoidText + "," + dage + "," + dsta);
    out += Sentence("$GPRMC," + time + "," + (active ? "A" : "V") + "," + lat + "," + lon + "," +
                    speed + "," + heading + "," + date + ",,," + status.mode);

    // $GPGSA and $GPGSV are written only when PDOP, VDOP or satellite ids are in the mask.
    if (!(mask & (kMaskPdop | kMaskVdop | kMaskSid))) continue;

    // Satellite group.
    std::string list;
    int count = 0;
    // Without a satellite list, the count is the satellites-used value. With a list, it counts the
    // ids flagged 0x100 (these also fill the GSA list), and the logged satellites-used value
    // overrides it when present.
    if (sats.empty()) {
      count = satsUsedPresent ? satsUsed : 0;
    } else {
      for (const Sat& s : sats)
        if (s.sid & 0x100) {
          list += Sat2(s.sid & 0xFF);
          ++count;
        }
      if (satsUsedPresent) count = satsUsed;
    }
    // Cuts the id list to 12 fields or pads it to 12. Three used satellites, "05,12,20,", get nine
    // more commas.
    int commas = 0;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == ',' && ++commas == 12) {
        list.resize(i + 1);
        break;
      }
    for (; commas < 12; ++commas) list += ',';
    // Rows without their own fix type use the count: fewer than 4 gives "2", otherwise "3".
    const char* fixType = status.gsaFix ? status.gsaFix : (count < 4 ? "2" : "3");
    out +=
        Sentence("$GPGSA,A," + std::string(fixType) + "," + list + pdop + "," + hdop + "," + vdop);

    if (sats.empty()) continue;
    const int total = static_cast<int>(sats.size());
    // Four satellites per $GPGSV sentence, so 9 satellites make 3 sentences.
    const int sentences = (total + 3) / 4;
    std::string gsv;
    for (int k = 1; k <= total; ++k) {
      const Sat& s = sats[static_cast<size_t>(k - 1)];
      gsv += Sat2(s.sid & 0xFF);
      auto field = [&](int32_t bit, int value) {
        gsv += ((mask & bit) && value != static_cast<int16_t>(kAbsent16)) ? Sat2(value) : ",";
      };
      field(kMaskElevation, s.elevation);
      field(kMaskAzimuth, s.azimuth);
      field(kMaskSnr, s.snr);
      if (k % 4 == 0 || k == total) {
        // Drops the comma after the last satellite field of the sentence.
        gsv.pop_back();
        // A full group of four is numbered k / 4. The shorter final group can only be the last
        // sentence, so it takes the total.
        const int number = k % 4 == 0 ? k / 4 : sentences;
        out += Sentence("$GPGSV," + std::to_string(sentences) + "," + std::to_string(number) + "," +
                        std::to_string(total) + "," + gsv);
        gsv.clear();
      }
    }
  }
}

}  // namespace quarnel
