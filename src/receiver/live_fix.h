// The live fix monitor of the serial-port panel: the handlers of the standard position sentences
// (GGA, RMC, GNS, GSA, GSV of the GPS and the other satellite systems), the fix display, the time
// from a receiver restart to the first fix, the sky plot and the signal-to-noise bars, and the
// once-a-second ageing that clears values whose sentences stopped arriving.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "device/sentence_codec.h"
#include "device/services.h"
#include "platform/canvas.h"

namespace quarnel {

// Background of both images: RGB(248, 248, 255).
inline constexpr Color kSkyBackground = 0xFFF8F8;
// Fill of a satellite used in a fix: RGB(255, 143, 143).
inline constexpr Color kUsedSatellite = 0x8F8FFF;

// "hhmmss.sss" -> "hh:mm:ss.sss"; a field of 7 or more characters without "." gets one after
// the sixth character. Empty gives empty.
std::string TimeText(std::string_view field);
// ddmm.mmmm / dddmm.mmmm as degrees; NaN when the field is empty or not a number.
double CoordinateValue(std::string_view field);
// Degrees, minutes and seconds with three decimals, then a blank and the hemisphere
// (" 35° 39' 29.118\" N"); a field that is not a number is shown raw before the blank.
std::string CoordinateText(std::string_view field, std::string_view hemisphere);
// The GNS mode field: one letter gives its long name, several letters their short names joined
// by ","; empty gives empty.
std::string GnsModeText(std::string_view mode);
// A satellite ID with leading zeros and blanks removed, keeping at least one character.
std::string SatelliteIdText(std::string_view id);
// The RMC date (ddmmyy) and time text as a date-time (days); -1 when unreadable. Two-digit
// years 80..99 are 1980..1999 and 00..79 are 2000..2079.
double RmcDateTime(std::string_view ddmmyy, std::string_view timeText);

class LiveFix {
 public:
  // The 19 data fields of one GSV sentence, as received.
  using GsvFields = std::array<std::string, 19>;

  explicit LiveFix(Services& svc);
  LiveFix(const LiveFix&) = delete;
  LiveFix& operator=(const LiveFix&) = delete;

  // The dispatcher's entry: a live sentence by its table index (GSA bursts already numbered).
  void LiveSentence(int index, const FieldArray& f);

  void GgaSentence(const FieldArray& f);
  void RmcSentence(const FieldArray& f);
  void GnsSentence(const FieldArray& f);
  void GpsGsaSentence(const FieldArray& f);
  void OtherGsaSentence(const FieldArray& f);
  // Third and later "$GNGSA" of one burst: more IDs for the other-systems list.
  void ExtraGsaSentence(const FieldArray& f);
  void GpsGsvSentence(const FieldArray& f);
  void OtherGsvSentence(const FieldArray& f);

  // Draws the sky plot and the bars from the tables and empties them; only when a GSV arrived
  // since the last refresh.
  void SkyPlotRefresh();
  // Empties the fix fields and LabelFixTime and shows both images empty.
  void ClearDisplay();
  // Once a second: counts the freshness counters down and clears what stopped arriving.
  void AgeingStep();
  // A receiver was (re)opened: counters to -1, tables emptied, display cleared.
  void ResetLiveMonitor();

  // Date-time a restart command was sent; 0 when no fix time is being measured.
  double FixTimerStart = 0;
  // A GSV arrived since the last sky plot refresh.
  bool SkyPlotDirty = false;
  // Called on every RMC with a readable date (date-time in days, UTC).
  std::function<void(double receiverUtc)> ReceiverDateSeen;

  const std::string& GpsUsedList() const { return gps_used_; }
  const std::string& OtherUsedList() const { return other_used_; }
  bool GpsNoFix() const { return gps_no_fix_; }
  bool OtherNoFix() const { return other_no_fix_; }
  bool MultiSystem() const { return multi_system_; }
  const std::array<GsvFields, 6>& GpsTable() const { return gps_table_; }
  const std::array<GsvFields, 18>& OtherTable() const { return other_table_; }
  int OtherCount() const { return other_count_; }
  // Bars the SNR chart has room for (at least 12).
  int BarCount() const { return bar_count_; }
  int RotationOffset() const { return rotation_; }

 private:
  struct Satellite {
    std::string id;  // leading zeros removed
    int elevation = 0;
    int azimuth = 0;
    std::string snr;  // as received
    bool other = false;
  };

  Control& C(std::string_view name) { return svc_.main[name]; }
  void ShowFixQuality(const std::string& quality);
  void MeasureFixTime();
  void AppendIds(const FieldArray& f, std::string& list);
  void SetDops(const FieldArray& f);
  bool SatelliteAt(int slot, Satellite& s) const;
  bool Used(const Satellite& s) const;
  void DrawSkyBackground(Canvas& c) const;
  // A satellite's circle as drawn on the sky plot (centre and radius in pixels).
  struct Circle {
    int x, y, radius;
  };
  // Draws `s`, clear of the circles in `placed`, and adds its own.
  void DrawSatellite(Canvas& c, const Satellite& s, std::vector<Circle>& placed) const;
  void DrawBars();
  void DrawEmptyBars(Canvas& c) const;
  int MaxSnr() const;

  Services& svc_;
  MainState& st_;
  std::string gps_used_ = " ";
  std::string other_used_ = " ";
  bool gps_no_fix_ = false;
  bool other_no_fix_ = false;
  bool multi_system_ = false;
  std::array<GsvFields, 6> gps_table_{};
  std::array<GsvFields, 18> other_table_{};
  int other_count_ = 0;
  int rotation_ = 0;
  int bar_count_ = 12;
  int counted_ = 0;  // satellites with an ID at the last refresh
  bool images_empty_ = false;
};

}  // namespace quarnel
