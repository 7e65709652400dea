/*
 * Turns the text of CSV, NMEA and GPX track files into LogRecords appended to a RecordStore, and
 * picks a file kind from a path's extension. Shared helpers trim, split and parse numbers with
 * from_chars, so an unreadable field becomes NaN and is later skipped or left absent. Each reader
 * clears the store first and fills it in one pass. The NMEA reader buffers fixes so that later RMC
 * and GSA sentences can amend the last one, and the GPX reader rebuilds the store to mark
 * waypoints. Each reader ends with Finish, which fails when nothing was appended. Times are
 * fractional days: NMEA adds a time of day divided by 86400 to EncodeDate's result.
 */
#include "trackfile/track_readers.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <vector>

#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr double kSecondsPerDay = 86400.0;
// Kilometres per hour in one knot; RMC speeds are multiplied by it.
constexpr double kKnotKmh = 1.852;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A number at the start of the text (units after it are ignored); NaN when there is none.
double Number(std::string_view s) {
  s = Trim(s);
  // from_chars rejects a leading '+', so it is dropped here; it accepts a leading '-' itself.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = kNaN;
  // Only the leading number is parsed: "12.5 m" gives 12.5, while text starting with a letter
  // gives NaN.
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  return res.ec == std::errc() ? v : kNaN;
}

std::vector<std::string_view> Split(std::string_view line, char sep) {
  std::vector<std::string_view> cells;
  size_t start = 0;
  // Running i up to size() emits the last cell too, so n separators always give n+1 cells: "a,,b"
  // gives "a", "" and "b", and an empty line gives one empty cell.
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == sep) {
      cells.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return cells;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view l : Split(text, '\n')) {
    // Drops the carriage return of CRLF text. Lines holding only blanks are skipped, so index 0 is
    // the first non-blank line.
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (!Trim(l).empty()) lines.push_back(l);
  }
  return lines;
}

uint16_t Dop(double v) {
  // DOPs are stored as hundredths: 1.27 becomes 127; NaN stays absent.
  return std::isnan(v) ? kAbsent16 : static_cast<uint16_t>(std::lround(v * 100));
}

// "yyyy/mm/dd" and "hh:nn:ss[.zzz]" (either may be empty); NaN when unreadable.
double CsvDateTime(std::string_view date, std::string_view time) {
  DateTimeParts p;
  const auto d = Split(Trim(date), '/');
  const auto t = Split(Trim(time), ':');
  // Date and time must each split into exactly three fields, otherwise the result is NaN.
  if (d.size() != 3 || t.size() != 3) return kNaN;
  const double sec = Number(t[2]);
  const double fields[5] = {Number(d[0]), Number(d[1]), Number(d[2]), Number(t[0]), Number(t[1])};
  for (double f : fields)
    if (std::isnan(f)) return kNaN;
  if (std::isnan(sec)) return kNaN;
  p.year = static_cast<int>(fields[0]);
  p.month = static_cast<int>(fields[1]);
  p.day = static_cast<int>(fields[2]);
  p.hour = static_cast<int>(fields[3]);
  p.minute = static_cast<int>(fields[4]);
  p.second = static_cast<int>(sec);
  // The fraction of the seconds becomes milliseconds: 12.345 gives second 12 and millisecond 345.
  p.millisecond = static_cast<int>(std::lround((sec - p.second) * 1000));
  return EncodeDateTime(p);
}

uint16_t ValidBits(std::string_view cell) {
  static constexpr std::string_view kNames[9] = {"No fix",
                                                 "SPS",
                                                 "DGPS",
                                                 "PPS",
                                                 "RTK",
                                                 "FRTK",
                                                 "Estimated (dead reckoning)",
                                                 "Manual input mode",
                                                 "Simulator"};
  cell = Trim(cell);
  if (cell.empty()) return kAbsent16;
  // A cell matches bit n by its name or by the single digit n: "DGPS" and "2" both give 1 << 2 =
  // 4. Anything else is absent.
  for (int bit = 0; bit < 9; ++bit)
    if (cell == kNames[bit] || (cell.size() == 1 && cell[0] == '0' + bit))
      return static_cast<uint16_t>(1u << bit);
  return kAbsent16;
}

void Finish(RecordStore& out, bool& ok, std::string& error, const char* kind) {
  // Success needs at least one appended record; the caller's ok is overwritten either way.
  ok = out.Count() > 0;
  if (!ok) error = std::string("no point with a position in the ") + kind + " file";
}

}  // namespace

TrackFileKind TrackFileKindOf(std::string_view path) {
  // Uses the last dot, so "a.b.CSV" yields "csv" after lowercasing; a path with no dot is Unknown.
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return TrackFileKind::Unknown;
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "bin") return TrackFileKind::RawLog;
  if (ext == "csv") return TrackFileKind::Csv;
  if (ext == "nmea" || ext == "nma" || ext == "txt") return TrackFileKind::Nmea;
  if (ext == "gpx") return TrackFileKind::Gpx;
  return TrackFileKind::Unknown;
}

bool ReadCsvTrack(std::string_view text, RecordStore& out, std::string& error) {
  out.Clear();
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.empty()) {
    error = "the CSV file is empty";
    return false;
  }
  std::map<std::string, size_t> col;
  const auto header = Split(lines[0], ',');
  // emplace keeps the first index when a header name repeats. Names are trimmed, so " LATITUDE"
  // still matches.
  for (size_t i = 0; i < header.size(); ++i) col.emplace(std::string(Trim(header[i])), i);
  // Returns -1 for a missing column. cell(-1) then yields an empty view, which Number reads as
  // NaN, so optional columns need no separate presence checks.
  auto at = [&](const char* name) -> long {
    const auto it = col.find(name);
    return it == col.end() ? -1 : static_cast<long>(it->second);
  };
  const long lat = at("LATITUDE"), lon = at("LONGITUDE");
  if (lat < 0 || lon < 0) {
    error = "the CSV file has no LATITUDE and LONGITUDE columns";
    return false;
  }
  const long ns = at("N/S"), ew = at("E/W"), date = at("DATE"), time = at("TIME");
  const long height = at("HEIGHT"), speed = at("SPEED"), valid = at("VALID"), rcr = at("RCR");
  const long heading = at("HEADING"), distance = at("DISTANCE"), track = at("TRACK NUMBER");
  const long pdop = at("PDOP"), hdop = at("HDOP"), vdop = at("VDOP");
  const long nsat = at("NSAT (USED/VIEW)"), used = at("USED SAT"), view = at("VIEW SAT");
  for (size_t li = 1; li < lines.size(); ++li) {
    const auto cells = Split(lines[li], ',');
    auto cell = [&](long i) -> std::string_view {
      // Short rows also read as empty cells past their end.
      return i >= 0 && static_cast<size_t>(i) < cells.size() ? cells[static_cast<size_t>(i)]
                                                             : std::string_view();
    };
    LogRecord r;
    r.Latitude = Number(cell(lat));
    r.Longitude = Number(cell(lon));
    // A row without a readable position is dropped entirely.
    if (std::isnan(r.Latitude) || std::isnan(r.Longitude)) continue;
    if (Trim(cell(ns)) == "S") r.Latitude = -r.Latitude;
    if (Trim(cell(ew)) == "W") r.Longitude = -r.Longitude;
    // With a DATE column, the date and time come from two cells. Otherwise TIME may hold both as
    // "yyyy/mm/dd hh:nn:ss", split at the first blank.
    if (date >= 0) {
      r.Time = CsvDateTime(cell(date), cell(time));
    } else if (time >= 0) {  // the date inside TIME
      const std::string_view t = Trim(cell(time));
      const size_t blank = t.find(' ');
      if (blank != std::string_view::npos)
        r.Time = CsvDateTime(t.substr(0, blank), t.substr(blank + 1));
    }
    // A missing or unreadable time is stored as 0, not NaN.
    if (std::isnan(r.Time)) r.Time = 0;
    r.Height = Number(cell(height));
    r.Speed = Number(cell(speed));
    r.Valid = ValidBits(cell(valid));
    if (rcr >= 0) {
      uint16_t bits = 0;
      for (char c : Trim(cell(rcr)))
        bits |= c == 'T' ? 1 : c == 'S' ? 2 : c == 'D' ? 4 : c == 'B' ? kRcrButton : 0;
      r.Rcr = bits;
    }
    // TRACK NUMBER excludes HEADING and DISTANCE: when it is present, those two are not read.
    // Non-positive or unreadable track numbers stay unset.
    if (track >= 0) {
      const double t = Number(cell(track));
      if (!std::isnan(t) && t > 0) r.TrackNumber = static_cast<uint16_t>(t);
    } else {
      r.Heading = static_cast<float>(Number(cell(heading)));
      r.Distance = Number(cell(distance));
    }
    r.Pdop = Dop(Number(cell(pdop)));
    r.Hdop = Dop(Number(cell(hdop)));
    r.Vdop = Dop(Number(cell(vdop)));
    // "7(10)" gives 7 used, and Number on "10)" stops at the parenthesis, giving 10 in view.
    if (nsat >= 0) {  // "7(10)"
      const std::string_view c = Trim(cell(nsat));
      const size_t open = c.find('(');
      if (open != std::string_view::npos) {
        r.SatsUsed = static_cast<int16_t>(Number(c.substr(0, open)));
        r.SatsInView = static_cast<uint16_t>(Number(c.substr(open + 1)));
      }
    } else if (used >= 0) {
      const double u = Number(cell(used)), v = Number(cell(view));
      if (!std::isnan(u)) r.SatsUsed = static_cast<int16_t>(u);
      if (!std::isnan(v)) r.SatsInView = static_cast<uint16_t>(v);
    }
    out.Append(r);
  }
  bool ok = false;
  Finish(out, ok, error, "CSV");
  return ok;
}

namespace {

// "ddmm.mmmm" with its hemisphere letter to degrees; NaN when empty.
double NmeaDegrees(std::string_view value, std::string_view hemisphere, int degreeDigits) {
  value = Trim(value);
  // Latitude passes two degree digits and longitude three: "4807.038" with N gives 48 + 7.038/60 ≈
  // 48.1173, while S and W negate it.
  if (value.size() < static_cast<size_t>(degreeDigits)) return kNaN;
  const double deg = Number(value.substr(0, static_cast<size_t>(degreeDigits)));
  const double min = Number(value.substr(static_cast<size_t>(degreeDigits)));
  if (std::isnan(deg) || std::isnan(min)) return kNaN;
  const double v = deg + min / 60.0;
  return hemisphere == "S" || hemisphere == "W" ? -v : v;
}

// "hhmmss[.sss]" to a fraction of a day; NaN when unreadable.
double NmeaTimeOfDay(std::string_view t) {
  t = Trim(t);
  if (t.size() < 6) return kNaN;
  // Seconds are everything from the fifth character on, so fractions are kept.
  const double h = Number(t.substr(0, 2)), m = Number(t.substr(2, 2)), s = Number(t.substr(4));
  if (std::isnan(h) || std::isnan(m) || std::isnan(s)) return kNaN;
  // "123519.5" gives (12*3600 + 35*60 + 19.5) / 86400 ≈ 0.5245 days.
  return (h * 3600 + m * 60 + s) / kSecondsPerDay;
}

bool ChecksumOk(std::string_view line) {
  const size_t star = line.rfind('*');
  // Needs a leading '$' and at least two characters after the last '*'.
  if (line.empty() || line[0] != '$' || star == std::string_view::npos || star + 3 > line.size())
    return false;
  unsigned sum = 0;
  // XOR of every byte strictly between '$' and '*'.
  for (size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
  unsigned given = 0;
  // Only the two hex digits after '*' are read; anything beyond them is ignored.
  const auto res = std::from_chars(line.data() + star + 1, line.data() + star + 3, given, 16);
  return res.ec == std::errc() && given == sum;
}

}  // namespace

bool ReadNmeaTrack(std::string_view text, RecordStore& out, std::string& error) {
  out.Clear();
  // fixes and timeOfDay grow together, one entry per GGA, so an RMC can join the latest fix's time
  // of day with its date.
  std::vector<LogRecord> fixes;
  std::vector<double> timeOfDay;
  bool waypointNext = false;
  double lastDate = kNaN;  // days of the last RMC date
  for (std::string_view line : Lines(text)) {
    line = Trim(line);
    if (!ChecksumOk(line)) continue;
    const auto f = Split(line.substr(0, line.rfind('*')), ',');
    // "$GPGGA" gives "GGA": the talker letters are skipped, so any talker is accepted. Split
    // always returns at least one cell, so f[0] exists.
    const std::string_view id = f[0].size() >= 6 ? f[0].substr(3) : std::string_view();
    auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string_view(); };
    // A WPL only arms the flag; the next GGA consumes it.
    if (id == "WPL") {
      waypointNext = true;
    } else if (id == "GGA") {
      LogRecord r;
      r.Latitude = NmeaDegrees(field(2), field(3), 2);
      r.Longitude = NmeaDegrees(field(4), field(5), 3);
      const double q = Number(field(6));
      if (!std::isnan(q)) {
        static constexpr uint16_t kByQuality[9] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
        // Quality q sets bit q, the same layout ValidBits uses; values outside 0..8 give absent.
        r.Valid = q >= 0 && q <= 8 ? kByQuality[static_cast<int>(q)] : kAbsent16;
      }
      const double sats = Number(field(7));
      if (!std::isnan(sats)) r.SatsUsed = static_cast<int16_t>(sats);
      r.Hdop = Dop(Number(field(8)));
      r.Height = Number(field(9));
      if (waypointNext) r.Rcr = kRcrButton;
      // Cleared on every GGA, so the mark applies to one fix only.
      waypointNext = false;
      fixes.push_back(r);
      timeOfDay.push_back(NmeaTimeOfDay(field(1)));
    } else if (id == "RMC" && !fixes.empty()) {
      LogRecord& r = fixes.back();
      const double knots = Number(field(7));
      if (!std::isnan(knots)) r.Speed = knots * kKnotKmh;
      const double course = Number(field(8));
      if (!std::isnan(course)) r.Heading = static_cast<float>(course);
      const std::string_view d = Trim(field(9));
      if (d.size() == 6) {
        const double dd = Number(d.substr(0, 2)), mm = Number(d.substr(2, 2)),
                     yy = Number(d.substr(4, 2));
        if (!std::isnan(dd) && !std::isnan(mm) && !std::isnan(yy)) {
          // Two-digit years below 80 are 20xx and the rest 19xx: 05 gives 2005, 95 gives 1995.
          const int year = static_cast<int>(yy) + (yy < 80 ? 2000 : 1900);
          lastDate = EncodeDate(year, static_cast<int>(mm), static_cast<int>(dd));
        }
      }
      // lastDate persists, so an RMC with no date reuses the previous one. Time is set only when
      // both date and GGA time are readable.
      if (!std::isnan(lastDate) && !std::isnan(timeOfDay.back()))
        r.Time = lastDate + timeOfDay.back();
    } else if (id == "GSA" && !fixes.empty()) {
      LogRecord& r = fixes.back();
      // GSA fields 15 to 17 are PDOP, HDOP and VDOP; this HDOP overwrites the one from GGA.
      r.Pdop = Dop(Number(field(15)));
      r.Hdop = Dop(Number(field(16)));
      r.Vdop = Dop(Number(field(17)));
    }
  }
  // Filtering happens after the loop so that RMC and GSA could amend fixes lacking a position
  // without shifting the pairing.
  for (const LogRecord& r : fixes)
    if (!std::isnan(r.Latitude) && !std::isnan(r.Longitude)) out.Append(r);
  bool ok = false;
  Finish(out, ok, error, "NMEA");
  return ok;
}

double ParseIsoTime(std::string_view s) {
  s = Trim(s);
  // Fixed positions: dashes at 4 and 7, 'T' or a blank at 10, colons at 13 and 16.
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') ||
      s[13] != ':' || s[16] != ':')
    return kNaN;
  DateTimeParts p;
  const double y = Number(s.substr(0, 4)), mo = Number(s.substr(5, 2)), d = Number(s.substr(8, 2));
  const double h = Number(s.substr(11, 2)), mi = Number(s.substr(14, 2));
  size_t end = 19;
  // Seconds extend from index 17 over digits and dots, so fractions of any length are taken; the
  // remainder is the zone.
  while (end < s.size() && (std::isdigit(static_cast<unsigned char>(s[end])) || s[end] == '.'))
    ++end;
  const double sec = Number(s.substr(17, end - 17));
  for (double v : {y, mo, d, h, mi, sec})
    if (std::isnan(v)) return kNaN;
  p.year = static_cast<int>(y);
  p.month = static_cast<int>(mo);
  p.day = static_cast<int>(d);
  p.hour = static_cast<int>(h);
  p.minute = static_cast<int>(mi);
  p.second = static_cast<int>(sec);
  p.millisecond = static_cast<int>(std::lround((sec - p.second) * 1000));
  double t = EncodeDateTime(p);
  const std::string_view zone = s.substr(end);
  if (zone.empty() || zone == "Z") return t;
  if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const double zh = Number(zone.substr(1, 2)), zm = Number(zone.substr(4, 2));
    if (std::isnan(zh) || std::isnan(zm)) return kNaN;
    // Offset in days: "+02:00" is 120/1440 ≈ 0.0833. A zone ahead of UTC is subtracted to reach
    // UTC.
    const double offset = (zh * 60 + zm) / 1440.0;
    return zone[0] == '+' ? t - offset : t + offset;
  }
  // Other zone forms, such as "+0200", give NaN.
  return kNaN;
}

namespace {

std::string_view Name(const xmlNode* n) {
  return reinterpret_cast<const char*>(n->name);
}

std::string Content(const xmlNode* n) {
  xmlChar* c = xmlNodeGetContent(n);
  // xmlNodeGetContent returns the text of the node and all its descendants; it is copied before
  // the buffer is freed.
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return s;
}

double Attribute(const xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  const double d = v ? Number(reinterpret_cast<const char*>(v)) : kNaN;
  xmlFree(v);
  return d;
}

LogRecord GpxPoint(const xmlNode* pt) {
  LogRecord r;
  r.Latitude = Attribute(pt, "lat");
  r.Longitude = Attribute(pt, "lon");
  // 0 marks no time; the waypoint matching in ReadGpxTrack skips points with it.
  r.Time = 0;
  // Children and the extensions' children (speed, course of the TrackPointExtension).
  std::vector<const xmlNode*> stack{pt};
  while (!stack.empty()) {
    const xmlNode* parent = stack.back();
    stack.pop_back();
    for (const xmlNode* c = parent->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      const std::string_view name = Name(c);
      if (name == "extensions" || name == "TrackPointExtension") {
        stack.push_back(c);
        continue;
      }
      const std::string text = Content(c);
      if (name == "ele") {
        r.Height = Number(text);
      } else if (name == "time") {
        const double t = ParseIsoTime(text);
        // An unreadable time becomes 0 as well.
        r.Time = std::isnan(t) ? 0 : t;
      } else if (name == "fix") {
        static const std::map<std::string, uint16_t> kFix = {
            {"none", 1}, {"2d", 2}, {"3d", 2}, {"dgps", 4}, {"pps", 8}};
        const auto it = kFix.find(std::string(Trim(text)));
        if (it != kFix.end()) r.Valid = it->second;
      } else if (name == "sat") {
        const double v = Number(text);
        if (!std::isnan(v)) r.SatsUsed = static_cast<int16_t>(v);
      } else if (name == "hdop") {
        r.Hdop = Dop(Number(text));
      } else if (name == "vdop") {
        r.Vdop = Dop(Number(text));
      } else if (name == "pdop") {
        r.Pdop = Dop(Number(text));
      } else if (name == "speed") {
        const double ms = Number(text);
        // GPX speed is metres per second: 2.5 m/s times 3.6 is 9 km/h.
        if (!std::isnan(ms)) r.Speed = ms * 3.6;
      } else if (name == "course") {
        r.Heading = static_cast<float>(Number(text));
      }
    }
  }
  return r;
}

}  // namespace

bool ReadGpxTrack(std::string_view text, RecordStore& out, std::string& error) {
  out.Clear();
  // xmlReadMemory takes an int length, so larger text is rejected before the cast.
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    error = "the GPX file is too large";
    return false;
  }
  xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "track.gpx", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) {
    const xmlError* e = xmlGetLastError();
    error = "the GPX file is not well-formed XML";
    if (e != nullptr && e->message != nullptr) error += ": " + std::string(Trim(e->message));
    return false;
  }
  const xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr || Name(root) != "gpx") {
    xmlFreeDoc(doc);
    error = "the file is not a GPX file (no <gpx> element)";
    return false;
  }
  std::vector<double> waypointTimes;
  // Only direct children of <gpx> are scanned, for wpt and trk.
  for (const xmlNode* n = root->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (Name(n) == "wpt") {
      const LogRecord w = GpxPoint(n);
      // Waypoints contribute only their time; one with no readable time is dropped.
      if (w.Time != 0) waypointTimes.push_back(w.Time);
    } else if (Name(n) == "trk") {
      for (const xmlNode* seg = n->children; seg; seg = seg->next) {
        if (seg->type != XML_ELEMENT_NODE || Name(seg) != "trkseg") continue;
        bool first = true;
        for (const xmlNode* pt = seg->children; pt; pt = pt->next) {
          if (pt->type != XML_ELEMENT_NODE || Name(pt) != "trkpt") continue;
          LogRecord r = GpxPoint(pt);
          if (std::isnan(r.Latitude) || std::isnan(r.Longitude)) continue;
          // The first point with a position in each trkseg starts a session; skipped points do not
          // count.
          r.SessionStart = first;
          first = false;
          out.Append(r);
        }
      }
    }
  }
  // The tree is freed only after every node has been read into records.
  xmlFreeDoc(doc);
  // A waypoint is written at the time of its track point: mark that point.
  constexpr double kSameTime = 0.0005 / kSecondsPerDay;
  // Sorted for lower_bound, which finds the first waypoint time at or after r.Time - kSameTime.
  // The point matches when that time is also at most r.Time + kSameTime.
  std::sort(waypointTimes.begin(), waypointTimes.end());
  RecordStore marked;
  for (LogRecord r : out.Records()) {
    const auto it =
        std::lower_bound(waypointTimes.begin(), waypointTimes.end(), r.Time - kSameTime);
    if (r.Time != 0 && it != waypointTimes.end() && *it <= r.Time + kSameTime)
      r.Rcr = r.Rcr == kAbsent16 ? kRcrButton : static_cast<uint16_t>(r.Rcr | kRcrButton);
    marked.Append(r);
  }
  // The rebuilt store replaces out with the same records in the same order.
  out = std::move(marked);
  bool ok = false;
  Finish(out, ok, error, "GPX");
  return ok;
}

}  // namespace quarnel
