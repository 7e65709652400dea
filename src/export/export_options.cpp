/*
 * Reads the download panel into an ExportOptions value and the " Filter and split " group into a
 * TrackSplitOptions. Each option comes from the named control when the form has it, else from the
 * matching settings field, so a window lacking a control still gives an answer. Decimal counts
 * pass through DecimalsSetting, which keeps a number only within its bounds. ReadSplitOptions
 * stops at the first field it cannot parse, so fields read before it stay written into `split`.
 */
#include "export/export_options.h"

#include "common/settings_values.h"
#include "export/output_kinds.h"
#include "platform/form.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

// Strips only blanks and tabs at both ends; a trailing CR or other whitespace stays.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool CheckedOr(Form& main, std::string_view name, bool fallback) {
  const Control* c = main.Find(name);
  return c != nullptr ? c->Checked() : fallback;
}

// A latitude/longitude decimals box: its number within 4..8, else 6 with the box corrected.
int LatLonBox(Form& main, std::string_view name) {
  Control* box = main.Find(name);
  if (box == nullptr) return 6;
  // The fallback -1 marks an unreadable or out-of-range text, since a kept value is always 4..8.
  // So "9" or "abc" rewrites the box to "6".
  const int n = DecimalsSetting(box->Text(), 4, 8, -1);
  if (n >= 0) return n;
  box->SetText("6");
  return 6;
}

// The item of the geoid model box: its item index, else the item its text names, else 0.
int GeoidItem(Form& main) {
  const Control* box = main.Find("ComboBoxGeoid");
  if (box == nullptr) return 0;
  // A negative ItemIndex falls through to an exact match of the box text against the items; the
  // first match wins.
  if (box->ItemIndex() >= 0) return box->ItemIndex();
  const auto& items = box->Items();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i] == box->Text()) return static_cast<int>(i);
  }
  return 0;
}

std::string TextOr(Form& main, std::string_view name, const std::string& fallback) {
  const Control* c = main.Find(name);
  // The fallback is trimmed too, so a settings value with surrounding blanks reads the same as
  // typed text.
  return std::string(Trimmed(c != nullptr ? c->Text() : fallback));
}

}  // namespace

int DecimalsSetting(std::string_view text, int lo, int hi, int fallback) {
  int64_t n = 0;
  // A parse failure and a number out of range both give the fallback: " 5 " with 1..8 gives 5, and
  // "12" gives the fallback.
  if (!ParseInt(Trimmed(text), n) || n < lo || n > hi) return fallback;
  return static_cast<int>(n);
}

ExportOptions ReadExportOptions(Form& main, const Settings& settings) {
  ExportOptions o;
  o.Index = CheckedOr(main, "CheckBoxIndex", settings.Index);
  o.DateInTime = CheckedOr(main, "CheckBoxDate_Time", settings.DateInTime);
  o.NSEW = CheckedOr(main, "CheckBoxNSEW", settings.NSEW);
  o.Units = CheckedOr(main, "CheckBoxUnits", settings.Units);
  o.ValidByValue = CheckedOr(main, "CheckBoxValidByValue", settings.Valid);
  o.Separator = CheckedOr(main, "CheckBoxSeparator", settings.Separator);
  o.SepUsedView = CheckedOr(main, "CheckBoxSepUsed", settings.SepUsedView);
  o.TrackNum = CheckedOr(main, "CheckBoxTrackNum", settings.TrackNum);
  o.LatLonDecimal = LatLonBox(main, "ComboBoxCSV");
  // These have no control; settings text outside 1..8 gives 4, not the struct default of 3.
  o.AltitudeDecimal = DecimalsSetting(settings.CsvAltitudeDecimal, 1, 8, 4);
  o.SpeedDecimal = DecimalsSetting(settings.CsvSpeedDecimal, 1, 8, 4);
  o.WithGPSname = settings.WithGPSname;

  // Each row pairs a check box name with member pointers into ExportOptions and Settings, so one
  // loop reads every row OutputKinds lists.
  for (const OutputKindRow& kind : OutputKinds())
    o.*kind.chosen = CheckedOr(main, kind.checkBox, settings.*kind.setting);
  o.RunConverter = CheckedOr(main, "CheckBoxKARTOVEX", settings.KARTOVEXauto);
  o.ConverterQuit = CheckedOr(main, "CheckBoxQuit", settings.KARTOVEXquit);

  o.NmeaLatLonDecimal = LatLonBox(main, "ComboBoxNMEA");
  const Control* alt = main.Find("ComboBoxAlt");
  // Unlike the CSV altitude decimals, this one has a control, and its text wins when the control
  // exists.
  o.NmeaAltitudeDecimal =
      DecimalsSetting(alt != nullptr ? alt->Text() : settings.NmeaAltitudeDecimal, 1, 8, 4);
  o.NmeaSpeedDecimal = DecimalsSetting(settings.NmeaSpeedDecimal, 1, 8, 4);
  o.GeoidModel = GeoidItem(main);
  const Control* geoid = main.Find("EditGeoid");
  o.FixedGeoid = std::string(Trimmed(geoid != nullptr ? geoid->Text() : settings.Geoid));
  o.Spline = CheckedOr(main, "CheckBoxSpline", settings.Spline);
  o.WplPrefix = settings.WPL_Prefix;
  return o;
}

}  // namespace quarnel

namespace quarnel {

bool ReadSplitOptions(Form& main, const Settings& settings, const ZoneOffset& localZone,
                      TrackSplitOptions& split, std::string& error) {
  // Writes the message and returns false, so each failing check returns it directly, e.g. "Max
  // HDOP: cannot read "x" (2.5)".
  const auto bad = [&](const char* field, const std::string& text, const char* example) {
    error = std::string(field) + ": cannot read \"" + text + "\" (" + example + ")";
    return false;
  };
  RecordFilter& f = split.trackPoints;
  const std::string hdop = TextOr(main, "EditMaxHdop", settings.MaxHdop);
  // Empty text leaves the existing bound untouched.
  if (!hdop.empty()) {
    double v = 0;
    if (!ParseDouble(hdop, v) || v < 0) return bad("Max HDOP", hdop, "2.5");
    f.maxHdop = v;
  }
  const std::string sats = TextOr(main, "EditMinSats", settings.MinSats);
  if (!sats.empty()) {
    int64_t n = 0;
    if (!ParseInt(sats, n) || n < 0 || n > 99) return bad("Min. sats", sats, "4");
    f.minSatsUsed = static_cast<int>(n);
  }
  const std::string kinds = TextOr(main, "EditFixKinds", settings.FixKinds);
  if (!kinds.empty()) {
    const auto bits = ParseFixKinds(kinds);
    if (!bits) return bad("Fix kinds", kinds, "3d,dgps");
    f.fixKinds = *bits;
  }
  const std::string gap = TextOr(main, "EditSplitGap", settings.SplitGap);
  if (!gap.empty()) {
    const auto seconds = ParseDurationSeconds(gap);
    if (!seconds) return bad("Split gap", gap, "90s, 30m, 2h");
    split.gapSeconds = *seconds;
  }
  const Control* files = main.Find("ComboBoxSplitFiles");
  // Item 1 splits per day and item 2 per track; any other index, including a negative one, leaves
  // split.output as it was.
  switch (files != nullptr ? files->ItemIndex() : settings.SplitFiles) {
    case 1:
      split.output = SplitOutput::PerDay;
      break;
    case 2:
      split.output = SplitOutput::PerTrack;
      break;
    default:
      break;
  }
  const std::string zone = TextOr(main, "EditZone", settings.OutputZone);
  // Only these three spellings select the local zone; any other text goes to ParseFixedOffset.
  if (zone == "local" || zone == "Local" || zone == "LOCAL") {
    split.zone = localZone;
  } else if (!zone.empty()) {
    const auto offset = ParseFixedOffset(zone);
    if (!offset) return bad("Zone", zone, "local, +09:00, -05:30");
    const double days = *offset;
    // Captures the offset in days by value and ignores the instant, so every time shifts by the
    // same amount.
    split.zone = [days](double) { return days; };
  }
  // Waypoints get a copy of the track-point filter only once every field has been read; on failure
  // they keep their old filter.
  split.waypoints = f;
  return true;
}

}  // namespace quarnel
