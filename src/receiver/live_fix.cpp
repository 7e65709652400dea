/*
 * Turns the live NMEA sentences the dispatcher hands over into the connection panel's texts, sky
 * plot and signal bars. LiveSentence routes each sentence by its address index to a handler. GGA,
 * RMC and GNS fill the time, position and fix fields. GSA collects the IDs of the satellites in
 * use and the DOPs. GSV fills one table for GPS and one for the other systems. Each handler
 * reloads a freshness counter in the shared state; AgeingStep counts the counters down and blanks
 * whatever has gone stale. SkyPlotRefresh draws the tables once GSV has set SkyPlotDirty, then
 * empties the tables and lists for the next round.
 */
#include "receiver/live_fix.h"

#include "device/sentence_dispatcher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/locale.h"

namespace quarnel {

namespace {

// Indexes of the live sentences in the dispatcher's address table.

constexpr int kFreshFix = 3;        // reload of RmcFresh, GgaFresh, GnsFresh (seconds)
constexpr int kFreshSatellite = 6;  // reload of the GSA and GSV counters
// Once the list of other systems' used IDs grows past this length, it starts over at " " rather
// than growing without end.
constexpr size_t kOtherListLimit = 256;
// The bar strip has at least this many slots, so each bar is at most a twelfth of the sky plot's
// width.
constexpr int kMinBars = 12;
// Date-time values count in days; this is one second in those units.
constexpr double kSecondDays = 1.0 / 86400.0;
constexpr int kFirstRmcYear = 80;  // two-digit RMC years from here on are 19xx

// Data field n of a sentence (field 1 follows the address).
const std::string& Field(const FieldArray& f, int n) {
  return f[n + 1];
}

// ShowFixQuality passes only first characters '0' to '8', so the default case serves '8'.
const char* FixQualityName(char c) {
  switch (c) {
    case '0':
      return "Invalid";
    case '1':
      return "SPS fix";
    case '2':
      return "DGPS fix";
    case '3':
      return "PPS fix";
    case '4':
      return "RTK fix";
    case '5':
      return "FloatK fix";
    case '6':
      return "Estimated";
    case '7':
      return "Manual input";
    default:
      return "Simulator";
  }
}

struct ModeName {
  char letter;
  const char* longName;
  const char* shortName;
};
constexpr ModeName kModeNames[] = {
    {'A', "Autonomous", "Auto."},     {'D', "Differential", "Diff."},
    {'E', "Estimated", "Est."},       {'F', "Floart RTK", "FRTK"},
    {'M', "Manual input", "Manual."}, {'N', "No fix", "No fix"},
    {'P', "Precise", "Precise"},      {'R', "RTK", "RTK"},
    {'S', "Simulator", "Sim."},
};

std::string ModeLetterName(char letter, bool longForm) {
  for (const ModeName& m : kModeNames)
    if (m.letter == letter) return longForm ? m.longName : m.shortName;
  // An unknown mode letter is shown as itself.
  return std::string(1, letter);
}

// Text padded on the left with blanks to at least `width` characters.
std::string PadLeft(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// Writes text centred on a point, on a transparent background.
void TextCentred(Canvas& c, int x, int y, const std::string& text) {
  c.TextOut(x - c.TextWidth(text) / 2, y - c.TextHeight(text) / 2, text);
}

}  // namespace

// --- Texts ---

std::string TimeText(std::string_view field) {
  std::string s(field);
  if (s.empty()) return s;
  // Example: "123519.00" has its point at 6, giving "1235:19.00" and then "12:35:19.00"; "1234"
  // has no point and only 4 digits, giving "12:34".
  size_t whole = s.find('.');
  if (whole == std::string::npos) {
    // Seven or more digits with no point: the digits after the sixth are taken as the fraction, so
    // "1235190" becomes "123519.0".
    if (s.size() >= 7) {
      s.insert(6, ".");
      whole = 6;
    } else {
      whole = s.size();
    }
  }
  // Colons only where digits stand before them.
  if (whole > 2) s.insert(whole - 2, ":");
  // This position lies before the colon just inserted, so that insertion does not shift it.
  if (whole > 4) s.insert(whole - 4, ":");
  return s;
}

double CoordinateValue(std::string_view field) {
  double v = 0;
  if (!ParseDouble(TrimControl(field), v)) return std::numeric_limits<double>::quiet_NaN();
  // NMEA gives dddmm.mmmm. For example, 4807.038 becomes 48.07038: whole part 48, plus 0.07038 /
  // 0.6 = 0.1173, giving 48.1173 degrees.
  const double h = v / 100;
  const double whole = std::trunc(h);
  return whole + (h - whole) / 0.6;
}

std::string CoordinateText(std::string_view field, std::string_view hemisphere) {
  const double d = CoordinateValue(field);
  std::string text;
  // A field that does not parse is shown as it came.
  if (std::isnan(d)) {
    text = std::string(field);
  } else {
    // Half a unit of the fourth decimal of the seconds.
    const double a = std::fabs(d) + 5e-5 / 3600.0;
    const double degrees = std::trunc(a);
    const double minutesAll = (a - degrees) * 60;
    const double minutes = std::trunc(minutesAll);
    std::string seconds = FormatFloat("%06.3f", (minutesAll - minutes) * 60);
    // Rounding can print "60.000"; it is held at 59.999 rather than carried into the minutes.
    if (seconds.compare(0, 3, "60.") == 0) seconds = "59.999";
    text = FormatFloat("%3.0f", degrees) + "\xC2\xB0 " + FormatFloat("%02.0f", minutes) + "' " +
           seconds + "\"";
  }
  // fabs dropped the sign, so only the hemisphere text tells the side.
  return text + " " + std::string(hemisphere);
}

std::string GnsModeText(std::string_view mode) {
  if (mode.empty()) return "";
  // One letter gets the long name. Several letters, one per system, become a list of short names:
  // "AN" gives "Auto.,No fix".
  if (mode.size() == 1) return ModeLetterName(mode[0], true);
  std::string text;
  for (size_t i = 0; i < mode.size(); ++i) {
    if (i > 0) text += ",";
    text += ModeLetterName(mode[i], false);
  }
  return text;
}

std::string SatelliteIdText(std::string_view id) {
  // Leading zeros and blanks are stripped, but the last character is always kept: "007" gives "7"
  // and "00" gives "0".
  size_t start = 0;
  while (start + 1 < id.size() && (id[start] == '0' || id[start] == ' ')) ++start;
  return std::string(id.substr(start));
}

double RmcDateTime(std::string_view ddmmyy, std::string_view timeText) {
  // -1 marks any malformed date or time; the callers test for dt >= 0.
  if (ddmmyy.size() < 6) return -1;
  int parts[3];
  for (int i = 0; i < 3; ++i) {
    const char a = ddmmyy[2 * i];
    const char b = ddmmyy[2 * i + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    parts[i] = (a - '0') * 10 + (b - '0');
  }
  // GPS time begins in 1980: 80..99 are 1980..1999, 00..79 are 2000..2079. A receiver without
  // its backup battery (1980) or with its clock a rollover or two behind shows such a year.
  const int year = parts[2] >= kFirstRmcYear ? 1900 + parts[2] : 2000 + parts[2];
  // ddmmyy order: "230394" is day 23, month 3, year 1994.
  if (!IsValidDate(year, parts[1], parts[0])) return -1;

  DateTimeParts p;
  p.year = year;
  p.month = parts[1];
  p.day = parts[0];
  if (!timeText.empty()) {
    // hh:mm:ss with up to three decimals of the seconds.
    const size_t c1 = timeText.find(':');
    const size_t c2 = c1 == std::string_view::npos ? c1 : timeText.find(':', c1 + 1);
    // Both colons are required; "12:35" fails.
    if (c2 == std::string_view::npos) return -1;
    int64_t h = 0, m = 0, s = 0;
    if (!ParseInt(timeText.substr(0, c1), h) || !ParseInt(timeText.substr(c1 + 1, c2 - c1 - 1), m))
      return -1;
    std::string_view sec = timeText.substr(c2 + 1);
    std::string_view frac;
    if (const size_t dot = sec.find('.'); dot != std::string_view::npos) {
      frac = sec.substr(dot + 1);
      sec = sec.substr(0, dot);
    }
    // More than three decimals fail; RmcSentence pads the time to exactly three.
    if (!ParseInt(sec, s) || frac.size() > 3) return -1;
    int64_t ms = 0;
    if (!frac.empty()) {
      if (!ParseInt(frac, ms) || frac.find_first_not_of("0123456789") != std::string_view::npos)
        return -1;
      // Scales the fraction to milliseconds: ".5" gives 5, then 500.
      for (size_t i = frac.size(); i < 3; ++i) ms *= 10;
    }
    // Seconds above 59 are rejected, so a leap second 60 makes the whole value -1.
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return -1;
    p.hour = static_cast<int>(h);
    p.minute = static_cast<int>(m);
    p.second = static_cast<int>(s);
    p.millisecond = static_cast<int>(ms);
  }
  return EncodeDateTime(p);
}

// --- Handlers ---

LiveFix::LiveFix(Services& svc) : svc_(svc), st_(svc.state) {}

// Every system's GGA and RMC share one handler. The GPS GSA and GSV are kept apart from the other
// systems' because they feed separate used-ID lists, no-fix flags and tables. Indexes not listed
// are ignored.
void LiveFix::LiveSentence(int index, const FieldArray& f) {
  switch (index) {
    case kGpGga:
    case kGnGga:
    case kBdGga:
    case kGbGga:
    case kGaGga:
      GgaSentence(f);
      break;
    case kGpRmc:
    case kGnRmc:
    case kBdRmc:
    case kGbRmc:
    case kGaRmc:
      RmcSentence(f);
      break;
    case kGpGsa:
      GpsGsaSentence(f);
      break;
    case kGlGsa:
    case kBdGsa:
    case kGbGsa:
    case kGaGsa:
      OtherGsaSentence(f);
      break;
    case kGnGsaThird:
      ExtraGsaSentence(f);
      break;
    case kGpGsv:
      GpsGsvSentence(f);
      break;
    case kGlGsv:
    case kBdGsv:
    case kGbGsv:
    case kGaGsv:
      OtherGsvSentence(f);
      break;
    case kGnGns:
      GnsSentence(f);
      break;
    default:
      break;
  }
}

void LiveFix::GgaSentence(const FieldArray& f) {
  C("EditTime").SetText(TimeText(Field(f, 1)));
  C("EditLat").SetText(CoordinateText(Field(f, 2), Field(f, 3)));
  C("EditLon").SetText(CoordinateText(Field(f, 4), Field(f, 5)));
  C("EditUsat").SetText(Field(f, 7));
  C("EditHDOP").SetText(Field(f, 8));
  // The value and its unit field are joined: "545.4" and "M" give "545.4M".
  C("EditNAlt").SetText(Field(f, 9) + Field(f, 10));
  C("EditNGeoid").SetText(Field(f, 11) + Field(f, 12));
  st_.GgaFresh = kFreshFix;
  ShowFixQuality(Field(f, 6));
  // Draws only if a GSV sentence has set SkyPlotDirty since the last refresh.
  SkyPlotRefresh();
}

void LiveFix::ShowFixQuality(const std::string& quality) {
  // A text comparison, as the field is text: "10" lies in the range as well.
  if (quality < "0" || quality > "8") return;
  // An empty field compares below "0" and has already returned, so quality[0] exists.
  C("EditStatus").SetText(FixQualityName(quality[0]));
  // Only a quality other than "0" counts as a fix for the fix-time measurement.
  if (quality != "0") MeasureFixTime();
}

void LiveFix::MeasureFixTime() {
  // A start of 0 means no measurement is running.
  if (FixTimerStart == 0) return;
  const double t = svc_.clock.NowUtc() - FixTimerStart;
  // Shown only after more than one second, as minutes and seconds (83 s gives "01:23"), and the
  // measurement then ends.
  if (t > kSecondDays) {
    C("LabelFixTime").SetText("Fix time " + FormatDateTime("nn:ss", t));
    FixTimerStart = 0;
  }
  if (t > 59 * 60 * kSecondDays) FixTimerStart = 0;
}

void LiveFix::RmcSentence(const FieldArray& f) {
  std::string time = TimeText(Field(f, 1));
  C("EditTime").SetText(time);

  // The date-time reads the time with three decimals.
  if (const size_t dot = time.find('.'); dot != std::string::npos) {
    // Example: "12:35:19.5" becomes "12:35:19.500", the form RmcDateTime needs.
    const size_t decimals = time.size() - dot - 1;
    if (decimals < 3) time.append(3 - decimals, '0');
  }
  const double dt = RmcDateTime(Field(f, 9), time);
  if (dt >= 0) {
    // With no settings, the default pattern is used.
    const std::string pattern = svc_.settings ? svc_.settings->FixedDate.pattern : "yyyy/mm/dd";
    C("EditDate").SetText(FormatDateTime(pattern, dt));
    // The callback is optional, and it is called only with a valid date.
    if (ReceiverDateSeen) ReceiverDateSeen(dt);
  }

  C("EditLat").SetText(CoordinateText(Field(f, 3), Field(f, 4)));
  C("EditLon").SetText(CoordinateText(Field(f, 5), Field(f, 6)));
  C("EditSpd").SetText(Field(f, 7) + " knot");
  // The receiver time is kept only when the time field is present and the status is "A"; otherwise
  // it is -1, as dt may also be.
  st_.ReceiverUtc = (!Field(f, 1).empty() && Field(f, 2) == "A") ? dt : -1;
  st_.RmcFresh = kFreshFix;
  // While GGA is fresh, GGA triggers the sky plot; RMC takes over only once GGA has gone stale.
  if (st_.GgaFresh < 1) SkyPlotRefresh();
}

void LiveFix::GnsSentence(const FieldArray& f) {
  // GNS fills the fields only when neither GGA nor RMC is fresh.
  if (st_.GgaFresh > 0 || st_.RmcFresh > 0) return;  // GGA or RMC show the fix
  C("EditTime").SetText(TimeText(Field(f, 1)));
  C("EditLat").SetText(CoordinateText(Field(f, 2), Field(f, 3)));
  C("EditLon").SetText(CoordinateText(Field(f, 4), Field(f, 5)));
  C("EditUsat").SetText(Field(f, 7));
  C("EditHDOP").SetText(Field(f, 8));
  C("EditNAlt").SetText(Field(f, 9));
  C("EditNGeoid").SetText(Field(f, 10));
  st_.GnsFresh = kFreshFix;

  const std::string& mode = Field(f, 6);
  C("EditStatus").SetText(GnsModeText(mode));
  bool fix = !mode.empty() && mode[0] != 'N' && mode[0] != ' ';
  // Any system letter other than 'N' counts as a fix: "NA" is a fix through its second letter,
  // "NN" is not. A blank first letter is not a fix.
  for (size_t i = 1; i < mode.size() && !fix; ++i) fix = mode[i] != 'N';
  if (!fix) return;
  MeasureFixTime();
  if (st_.GgaFresh < 1 && st_.RmcFresh < 1) SkyPlotRefresh();
}

// Fields 3 to 14 hold the twelve ID slots. Each ID loses its blanks and is followed by a space, so
// with the leading " " set by the callers, "05" adds "5 " and Used can search for " 5 ".
void LiveFix::AppendIds(const FieldArray& f, std::string& list) {
  for (int n = 3; n <= 14; ++n) {
    std::string id(Field(f, n));
    id.erase(std::remove(id.begin(), id.end(), ' '), id.end());
    list += SatelliteIdText(id);
    list += ' ';
  }
}

void LiveFix::SetDops(const FieldArray& f) {
  // PDOP, HDOP and VDOP are fields 15 to 17 of every GSA; NMEA 4.10 adds the system ID after
  // them.
  C("EditPDOP").SetText(Field(f, 15));
  C("EditHDOP").SetText(Field(f, 16));
  C("EditVDOP").SetText(Field(f, 17));
}

void LiveFix::GpsGsaSentence(const FieldArray& f) {
  SetDops(f);
  // GSA mode "1" means no fix; used satellites are then drawn yellow.
  gps_no_fix_ = Field(f, 2) == "1";
  gps_used_ = " ";
  AppendIds(f, gps_used_);
  st_.GpsGsaFresh = kFreshSatellite;
}

void LiveFix::OtherGsaSentence(const FieldArray& f) {
  // Other systems supply the DOPs and the no-fix flag only while no GPS GSA is fresh.
  if (st_.GpsGsaFresh < 1) {
    SetDops(f);
    other_no_fix_ = Field(f, 2) == "1";
  }
  if (other_used_.size() > kOtherListLimit) other_used_ = " ";
  AppendIds(f, other_used_);
  st_.OtherGsaFresh = kFreshSatellite;
  // Stays set, so from now on the sky plot covers all 48 slots.
  multi_system_ = true;
}

void LiveFix::ExtraGsaSentence(const FieldArray& f) {
  // Only extends a list that a GSA or a refresh has already started.
  if (other_used_.empty()) return;
  if (other_used_.size() > kOtherListLimit) other_used_ = " ";
  AppendIds(f, other_used_);
  st_.OtherGsaFresh = kFreshSatellite;
}

void LiveFix::GpsGsvSentence(const FieldArray& f) {
  const std::string& number = Field(f, 2);
  const char m = number.empty() ? '\0' : number[0];
  if (m >= '1' && m <= '6') {
    // Sentence number 1 to 6 selects the slot. Fields 1 to 19 are copied: total, number, count in
    // view, then four groups of ID, elevation, azimuth and SNR.
    GsvFields& slot = gps_table_[static_cast<size_t>(m - '1')];
    for (int n = 1; n <= 19; ++n) slot[static_cast<size_t>(n - 1)] = Field(f, n);
    if (m == '1') {
      const std::string& total = Field(f, 1);
      const int t = (!total.empty() && total[0] >= '0' && total[0] <= '9') ? total[0] - '0' : 0;
      // Sentence 1 empties the slots past the announced total: a total of 3 clears slots 3 to 5,
      // so leftovers of an earlier, longer set vanish. The max keeps slot 0, which was just
      // written.
      for (int k = std::max(t, 1); k < 6; ++k) gps_table_[static_cast<size_t>(k)] = GsvFields{};
    }
  }
  st_.GpsGsvFresh = kFreshSatellite;
  SkyPlotDirty = true;
}

void LiveFix::OtherGsvSentence(const FieldArray& f) {
  // Other systems' sentences fill slots in arrival order until the table is full; the count is
  // reset by a refresh or by ageing.
  if (other_count_ < static_cast<int>(other_table_.size())) {
    GsvFields& slot = other_table_[static_cast<size_t>(other_count_++)];
    for (int n = 1; n <= 19; ++n) slot[static_cast<size_t>(n - 1)] = Field(f, n);
  }
  st_.OtherGsvFresh = kFreshSatellite;
  SkyPlotDirty = true;
}

// --- Sky plot and bars ---

int LiveFix::MaxSnr() const {
  const int m = svc_.settings ? svc_.settings->MaxSNR : 70;
  // A setting of zero or less falls back to 70, so DrawBars never divides by zero.
  return m > 0 ? m : 70;
}

bool LiveFix::SatelliteAt(int slot, Satellite& s) const {
  const bool other = slot >= 24;
  const int k = other ? slot - 24 : slot;
  // Slots 0 to 23 are GPS (six sentences of four satellites) and 24 to 47 the other systems. For
  // slot 29: k = 5 gives table 1, group 1, and base 7.
  const GsvFields& g =
      other ? other_table_[static_cast<size_t>(k / 4)] : gps_table_[static_cast<size_t>(k / 4)];
  const size_t base = 3 + 4 * static_cast<size_t>(k % 4);  // field 4 + 4 x group, 0-based
  if (g[base].empty()) return false;
  s.id = SatelliteIdText(g[base]);
  s.elevation = IntValue(g[base + 1]);
  s.azimuth = IntValue(g[base + 2]);
  s.snr = g[base + 3];
  s.other = other;
  return true;
}

bool LiveFix::Used(const Satellite& s) const {
  const std::string& list = s.other ? other_used_ : gps_used_;
  // The spaces around the ID keep "1" from matching within " 12 ".
  return list.find(" " + s.id + " ") != std::string::npos;
}

void LiveFix::DrawSkyBackground(Canvas& c) const {
  c.Clear();
  const int cx = c.Width() / 2;
  const int cy = c.Height() / 2;
  // The radius leaves room outside the outer ring for the compass letters.
  const int r = std::min(cx, cy) - c.TextHeight("8") - 6;
  c.pen = Pen{};
  c.brush = Brush{kSkyBackground, BrushStyle::Solid};
  c.FillRect({0, 0, c.Width(), c.Height()});
  // Rings at elevations 0, 30 and 60 degrees.
  for (int radius : {r, 2 * r / 3, r / 3})
    c.Ellipse(cx - radius, cy - radius, cx + radius, cy + radius);
  c.MoveTo(cx - r, cy);
  c.LineTo(cx + r, cy);
  c.MoveTo(cx, cy - r);
  c.LineTo(cx, cy + r);

  // Compass letters; offsets from the centre with y pointing up.
  c.brush.style = BrushStyle::Clear;
  c.font.color = clBlack;
  const int h = c.TextHeight("N");
  auto letter = [&](const char* text, int dx, int dy) { TextCentred(c, cx + dx, cy - dy, text); };
  letter("N", 0, r + h / 2 + 4);
  letter("E", r + c.TextWidth("E") + 2, 0);
  letter("S", 0, -(r + h / 2 + 4));
  letter("W", 2 - r - c.TextWidth("W"), 0);
}

void LiveFix::DrawSatellite(Canvas& c, const Satellite& s, std::vector<Circle>& placed) const {
  const int cx = c.Width() / 2;
  const int cy = c.Height() / 2;
  const int r = std::min(cx, cy) - c.TextHeight("8") - 6;
  const int w = c.TextWidth(s.id);
  const int h = c.TextHeight(s.id);
  const int radius = s.id.size() == 1 ? (6 * w + 3 * h) / 8 + 1 : (w + h) * 3 / 8 + 1;
  // Elevation 90 lies at the centre and 0 at the rim: elevation 45 with r 100 gives 50.
  double dist = (90.0 - s.elevation) / 90.0 * r;
  double a = s.azimuth * std::numbers::pi / 180.0;
  // Satellites close together (near the zenith above all, where every azimuth meets) would hide
  // each other's numbers: a circle that overlaps one already drawn moves outwards along its
  // azimuth, and at the rim round it, until it stands free or the tries run out.
  int x = 0;
  int y = 0;
  for (int attempt = 0; attempt < 36; ++attempt) {
    // Azimuth runs clockwise from north: sin gives x, and cos is subtracted because screen y
    // points down.
    x = cx + static_cast<int>(std::lround(std::sin(a) * dist));
    y = cy - static_cast<int>(std::lround(std::cos(a) * dist));
    const bool overlaps = std::any_of(placed.begin(), placed.end(), [&](const Circle& o) {
      const int dx = o.x - x;
      const int dy = o.y - y;
      const int apart = o.radius + radius;
      return dx * dx + dy * dy < apart * apart;
    });
    if (!overlaps) break;
    // The circle steps outwards by its own radius while it stays inside the rim, and otherwise
    // turns 10 degrees. After 36 tries, the last position is used anyway.
    if (dist + radius <= r) {
      dist += radius;
    } else {
      a += 10.0 * std::numbers::pi / 180.0;
    }
  }
  placed.push_back({x, y, radius});

  const Color ink = s.other ? clBlue : clBlack;
  Color fill = clWhite;
  // Used satellites are yellow when their system reports no fix and kUsedSatellite otherwise;
  // unused ones are white.
  if (Used(s)) fill = (s.other ? other_no_fix_ : gps_no_fix_) ? clYellow : kUsedSatellite;
  c.pen = Pen{ink, 1, PenMode::Copy};
  c.brush = Brush{fill, BrushStyle::Solid};
  c.Ellipse(x - radius, y - radius, x + radius, y + radius);
  c.brush.style = BrushStyle::Clear;
  c.font.color = ink;
  TextCentred(c, x, y, s.id);
}

void LiveFix::DrawEmptyBars(Canvas& c) const {
  c.Clear();
  c.pen = Pen{};
  c.brush = Brush{kSkyBackground, BrushStyle::Solid};
  c.FillRect({0, 0, c.Width(), c.Height()});
  c.MoveTo(1, c.Height() - 1);
  c.LineTo(c.Width() - 1, c.Height() - 1);
}

void LiveFix::DrawBars() {
  Control& skyControl = C("ImageSkyPlot");
  Control& barControl = C("ImageSigBar");

  // The strip grows at once but shrinks only by two or more: with 14 slots, 13 satellites keep 14
  // and 12 give 12.
  if (counted_ > bar_count_ || counted_ <= bar_count_ - 2) bar_count_ = counted_;
  bar_count_ = std::max(bar_count_, kMinBars);
  const int n = bar_count_;
  const Rect& sky = skyControl.Bounds();
  // Bars share the sky plot's width evenly, and the strip is centred under the plot.
  const int b = sky.width / n;
  const int width = b * n + 3;
  Rect bounds = barControl.Bounds();
  bounds.left = sky.left + (sky.width - width) / 2;
  bounds.width = width;
  barControl.SetBounds(bounds);

  Canvas& c = barControl.GetCanvas();
  c.Clear();
  const int hImage = c.Height();
  c.pen = Pen{};
  c.brush = Brush{kSkyBackground, BrushStyle::Solid};
  c.FillRect({0, 0, c.Width(), hImage});
  const int f = c.TextHeight("8");

  int k = 0;
  Satellite s;
  // k counts every satellite, but only the first n are drawn; counted_ keeps the full count so the
  // next call can widen the strip.
  for (int slot = 0; slot < 48; ++slot) {
    if (!SatelliteAt(slot, s)) continue;
    if (k < n) {
      const int x0 = b * k + 2;
      const int xText = x0 + 2 + (b - f) / 2;
      c.brush.style = BrushStyle::Clear;
      c.font.color = s.other ? clBlue : clBlack;
      const std::string id = PadLeft(s.id, 3);
      for (size_t j = 1; j <= id.size(); ++j)
        c.TextOut(xText, (f - 1) * (static_cast<int>(j) - 5) + hImage + 1, id.substr(j - 1, 1));
      const std::string snr = PadLeft(s.snr.empty() ? " 0" : s.snr, 2);
      for (size_t j = 1; j <= snr.size(); ++j)
        c.TextOut(xText, (f - 1) * (static_cast<int>(j) - 1) + 1, snr.substr(j - 1, 1));

      // The bar is proportional to the SNR, with at least 2 pixels: hImage 100, SNR 35 and maximum
      // 70 give 98 * 35 / 70 + 2 = 51.
      const int barHeight = (hImage - 2) * IntValue(s.snr) / MaxSnr() + 2;
      c.pen = Pen{clBlack, 1, PenMode::NotXor};
      if (Used(s))
        c.brush =
            Brush{(s.other ? other_no_fix_ : gps_no_fix_) ? clYellow : clBlack, BrushStyle::Solid};
      else
        c.brush = Brush{clWhite, BrushStyle::Clear};
      c.Rectangle(x0, hImage - barHeight, x0 + b - 1, hImage);
      c.pen = Pen{};
    }
    ++k;
  }
  c.pen = Pen{};
  c.MoveTo(1, hImage - 1);
  c.LineTo(c.Width() - 1, hImage - 1);
  counted_ = k;
  barControl.Repainted();
}

void LiveFix::SkyPlotRefresh() {
  if (!SkyPlotDirty) return;
  Control& skyControl = C("ImageSkyPlot");
  Canvas& c = skyControl.GetCanvas();
  DrawSkyBackground(c);

  // The start slot moves by one at each refresh, so overlapping satellites take turns being the
  // one that keeps its place.
  rotation_ = (rotation_ + 1) % 48;
  const int slots = multi_system_ ? 48 : 24;
  Satellite s;
  std::vector<Circle> placed;
  // Each slot once: a satellite drawn twice would be moved clear of itself.
  for (int i = 0; i < slots; ++i) {
    if (SatelliteAt((i + rotation_) % slots, s)) DrawSatellite(c, s, placed);
  }

  DrawBars();
  skyControl.Repainted();
  images_empty_ = false;

  // Emptied after drawing, so the next plot shows only sentences received since this one.
  gps_used_ = " ";
  other_used_ = " ";
  gps_table_ = {};
  other_table_ = {};
  other_count_ = 0;
  SkyPlotDirty = false;
}

void LiveFix::ClearDisplay() {
  for (const char* name :
       {"EditDate", "EditTime", "EditStatus", "EditLat", "EditLon", "EditSpd", "EditPDOP",
        "EditVDOP", "EditHDOP", "EditUsat", "EditNAlt", "EditNGeoid", "LabelFixTime"})
    C(name).SetText("");
  Control& sky = C("ImageSkyPlot");
  DrawSkyBackground(sky.GetCanvas());
  sky.Repainted();
  Control& bars = C("ImageSigBar");
  DrawEmptyBars(bars.GetCanvas());
  bars.Repainted();
  images_empty_ = true;
}

void LiveFix::ResetLiveMonitor() {
  // -1 stops the ageing, because AgeingStep only counts down counters that are 0 or above.
  for (int32_t* counter : {&st_.RmcFresh, &st_.GgaFresh, &st_.GnsFresh, &st_.GpsGsaFresh,
                           &st_.OtherGsaFresh, &st_.GpsGsvFresh, &st_.OtherGsvFresh})
    *counter = -1;
  gps_table_ = {};
  other_table_ = {};
  other_count_ = 0;
  ClearDisplay();
}

void LiveFix::AgeingStep() {
  for (int32_t* counter : {&st_.RmcFresh, &st_.GgaFresh, &st_.GnsFresh, &st_.GpsGsaFresh,
                           &st_.OtherGsaFresh, &st_.GpsGsvFresh, &st_.OtherGsvFresh})
    if (*counter >= 0) --*counter;

  // With a reload of 3, a counter runs 2, 1, 0, then -1. The fields checked at 0 are cleared once;
  // the RMC fields here are cleared at -1 and on every later step.
  if (st_.RmcFresh < 0) {
    C("EditSpd").SetText("");
    C("EditDate").SetText("");
    st_.ReceiverUtc = -1;
    // Time and position stay while GGA or GNS is still fresh.
    if (st_.GgaFresh < 1 && st_.GnsFresh < 1) {
      C("EditTime").SetText("");
      C("EditLat").SetText("");
      C("EditLon").SetText("");
      // The logger buttons are disabled only while no download is running.
      if (st_.DownloadCounter < 0)
        for (const char* name :
             {"ButtonStartLog", "ButtonEraseLog", "ButtonStopLog", "ButtonDownload"})
          C(name).SetEnabled(false);
    }
  }
  if (st_.GgaFresh == 0 || st_.GnsFresh == 0)
    for (const char* name : {"EditNGeoid", "EditNAlt", "EditUsat", "EditHDOP", "EditStatus"})
      C(name).SetText("");
  if (st_.GpsGsaFresh == 0) gps_used_ = " ";
  if (st_.OtherGsaFresh == 0) other_used_ = " ";
  if (st_.GpsGsaFresh == 0 || st_.OtherGsaFresh == 0) {
    C("EditPDOP").SetText("");
    C("EditVDOP").SetText("");
  }
  if (st_.GpsGsvFresh == 0) gps_table_ = {};
  if (st_.OtherGsvFresh == 0) {
    other_table_ = {};
    other_count_ = 0;
  }
  // The empty pictures are drawn only while the panel is showing, and only once thanks to
  // images_empty_.
  if (st_.GpsGsvFresh < 1 && st_.OtherGsvFresh < 1 && C("PanelConect").Showing() &&
      !images_empty_) {
    // Drawn once; the empty pictures stay until the next refresh.
    Control& sky = C("ImageSkyPlot");
    DrawSkyBackground(sky.GetCanvas());
    sky.Repainted();
    Control& bars = C("ImageSigBar");
    DrawEmptyBars(bars.GetCanvas());
    bars.Repainted();
    images_empty_ = true;
  }
  // Download becomes available again once any fix sentence is fresh, no download is running and
  // the wait cursor is not shown.
  if (st_.DownloadCounter < 0 && (st_.RmcFresh > 0 || st_.GgaFresh > 0 || st_.GnsFresh > 0) &&
      svc_.screen.Cursor() != CursorKind::Wait)
    C("ButtonDownload").SetEnabled(true);
}

}  // namespace quarnel
