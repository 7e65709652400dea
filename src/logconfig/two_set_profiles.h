// The two auto-log setting sets of a two-set logger (i-Blue 747ProS), "Smart" (tab 0) and
// " Car " (tab 1): their profile text in "$PTSI760" sentences, the tabs of TabControl747ProS
// filled from it and turned back into it, their validation and normalisation before SET, and
// the tab controls' behaviour.
#pragma once

#include <string>
#include <string_view>

#include "device/services.h"
#include "logconfig/record_mask.h"

namespace quarnel {

// The values of a profile text as read, each the digits and "." that follow its key; a key
// that is missing gives an empty value. Units as in the text: T, D, S, LT, MT, HT in tenths
// (of seconds, metres, km/h), L and H in km/h, A, B and V flags.
struct ProfileFields {
  std::string t, d, s, a, l, h, lt, mt, ht, v, b;
};
// Reads a profile text such as "T10D0S0A1L10H60LT50MT10HT10B1V0". Keys are looked for in the
// order T, D, S, A, L, H, LT, MT, HT, V, B, each at its first occurrence in what is left of the
// text once the earlier keys and values were taken out.
ProfileFields ParseProfileText(std::string_view text);

// Edits a value is normalised into: above `max` becomes max, below `min` (but not 0) becomes
// min, 0 stays 0; written with 0 decimals as a rounded integer, with 2 decimals without
// trailing zeros but at least one decimal ("1.5", "2.0"). Unreadable text counts as 0.
std::string NormalisedText(std::string_view text, double min, double max, int decimals);

// The tab's control name: "CheckBoxByTime" with tab 0 gives "CheckBoxByTime1".
std::string TabControlName(std::string_view base, int tab);

class TwoSetProfiles {
 public:
  TwoSetProfiles(Services& svc, RecordContent& content);

  // "$PTSI760,0" with acknowledgement; without it the logger is handled as a standard MTK
  // logger for the rest of the connection.
  void ReadProfiles();
  // Both tabs from the two profile texts of a "$PTSI760,2" reply.
  void FillTabs(const std::string& smart, const std::string& car);
  void FillTab(int tab, std::string_view text);
  // The profile text of a tab, e.g. "T10D0S0A1L10H60LT50MT10HT10B1V0".
  std::string BuildProfile(int tab);
  // Empty when both tabs are complete; otherwise the warning text to show.
  std::string Validate();
  // Limits and formats the edits of both tabs (borders swapped when low > high).
  void Normalise();

  // --- Handlers ---
  void TabControl747ProSChange();
  void CheckBoxSmartLogClick(int tab);

 private:
  Control& C(std::string_view name) { return svc_.main[name]; }
  Control& T(std::string_view base, int tab) { return svc_.main[TabControlName(base, tab)]; }
  void ShowSmartPage(int tab);
  Services& svc_;
  RecordContent& content_;
};

}  // namespace quarnel
