/*
 * Converts between a logger's profile text and the controls of two tabs, and checks and tidies
 * those controls. FillTab parses the text with ParseProfileText and writes each field into the
 * tab's controls, which it finds through TabControlName. BuildProfile reads the same controls back
 * into the same keys. Validate and Normalise work on both tabs at once. The tab and smart-log
 * handlers switch which panels are visible, then ask the record content to show the logger
 * capacity.
 */
#include "logconfig/two_set_profiles.h"

#include <algorithm>
#include <cmath>

#include "device/command_channel.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

// Takes the first occurrence of `key` and the digits and "." after it out of `text`.
std::string TakeKey(std::string& text, std::string_view key) {
  // The key is searched anywhere in what is left, so a short key can match inside a longer one.
  // ParseProfileText takes T, L and H before LT, MT and HT, so in a text like the header example
  // the leading T, the L10 and the H60 are removed first.
  const size_t at = text.find(key);
  // A missing key leaves the text unchanged.
  if (at == std::string::npos) return "";
  size_t end = at + key.size();
  while (end < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[end])) != 0 || text[end] == '.'))
    ++end;
  std::string value = text.substr(at + key.size(), end - at - key.size());
  // The key is erased together with its value, so a later search for the same key finds its next
  // occurrence. A key followed by no digit gives an empty value, and only the key is erased.
  text.erase(at, end - at);
  return value;
}

std::string Tenths(const std::string& value) {
  // Profile numbers are in tenths: "50" becomes "5.0".
  return FormatFloat("%3.1f", EditNumber(value) / 10.0);
}

// A number as the profile text writes it: rounded half to even, no sign.
std::string ProfileNumber(double value) {
  // Under the default rounding mode nearbyint gives 12 for 12.5 and 14 for 13.5.
  const double r = std::nearbyint(std::fabs(value));
  return std::to_string(static_cast<int64_t>(r));
}

const char* ModeText(bool smart, bool car) {
  // With neither flag set this still gives the car text; Validate calls it only when at least one
  // tab is incomplete.
  return smart && car ? "(Smart and Car mode)" : smart ? "(Smart mode)" : "(Car mode)";
}

}  // namespace

ProfileFields ParseProfileText(std::string_view text) {
  std::string rest(text);
  ProfileFields p;
  p.t = TakeKey(rest, "T");
  p.d = TakeKey(rest, "D");
  p.s = TakeKey(rest, "S");
  p.a = TakeKey(rest, "A");
  p.l = TakeKey(rest, "L");
  p.h = TakeKey(rest, "H");
  p.lt = TakeKey(rest, "LT");
  p.mt = TakeKey(rest, "MT");
  p.ht = TakeKey(rest, "HT");
  p.v = TakeKey(rest, "V");
  p.b = TakeKey(rest, "B");
  return p;
}

std::string NormalisedText(std::string_view text, double min, double max, int decimals) {
  double v = EditNumber(text);
  // 0 is exempt from the lower bound and stays 0. A negative value is raised to min, so "-5" with
  // min 1 gives 1.
  if (v > max)
    v = max;
  else if (v < min && v != 0)
    v = min;
  // With 0 decimals the value is rounded half to even: "12.5" gives "12".
  if (decimals == 0) return std::to_string(static_cast<int64_t>(std::nearbyint(v)));
  std::string s = FixedText(v, decimals);
  while (s.size() >= 2 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  return s;
}

std::string TabControlName(std::string_view base, int tab) {
  // Any tab other than 1 maps to the suffix "1".
  return std::string(base) + (tab == 1 ? "2" : "1");
}

TwoSetProfiles::TwoSetProfiles(Services& svc, RecordContent& content)
    : svc_(svc), content_(content) {}

void TwoSetProfiles::ReadProfiles() {
  if (!svc_.port.IsOpen()) return;
  // A closed port sends nothing and leaves TwoSettingSets unchanged.
  if (!svc_.channel->SendWithAck("$PTSI760,0")) svc_.state.TwoSettingSets = false;
}

void TwoSetProfiles::FillTabs(const std::string& smart, const std::string& car) {
  FillTab(0, smart);
  FillTab(1, car);
}

void TwoSetProfiles::FillTab(int tab, std::string_view text) {
  const ProfileFields p = ParseProfileText(text);
  auto criterion = [&](const char* check, const char* edit, const std::string& value) {
    const std::string shown = Tenths(value);
    T(edit, tab).SetText(shown);
    // The box follows the shown value: "T0" shows "0.0" with the box cleared, and "T10" shows
    // "1.0" with it checked.
    T(check, tab).SetChecked(EditNumber(shown) != 0);
  };
  criterion("CheckBoxByTime", "EditByTime", p.t);
  criterion("CheckBoxByDistance", "EditByDistance", p.d);
  criterion("CheckBoxBySpeed", "EditBySpeed", p.s);
  // A, B and V count as set unless exactly "0", so a missing key (empty value) checks the box.
  T("CheckBoxSmartLog", tab).SetChecked(p.a != "0");
  // Runs after the smart-log box is set, so the panel shown matches the value just read.
  ShowSmartPage(tab);
  // L and H are whole km/h and are shown as read, without the tenths scaling.
  T("EditLowSp", tab).SetText(p.l);
  T("EditHighSp", tab).SetText(p.h);
  T("EditLowInt", tab).SetText(Tenths(p.lt));
  T("EditMidInt", tab).SetText(Tenths(p.mt));
  T("EditHighInt", tab).SetText(Tenths(p.ht));
  T("CheckBoxBuzzer", tab).SetChecked(p.b != "0");
  T("CheckBoxVibration", tab).SetChecked(p.v != "0");
}

std::string TwoSetProfiles::BuildProfile(int tab) {
  auto tenths = [&](const char* edit) {
    // The inverse of Tenths: "1.5" becomes 15, and "1.25" gives 12.5, which is rounded to 12.
    return ProfileNumber(EditNumber(T(edit, tab).Text()) * 10.0);
  };
  auto whole = [&](const char* edit) { return ProfileNumber(EditNumber(T(edit, tab).Text())); };
  auto flag = [&](const char* check) { return T(check, tab).Checked() ? "1" : "0"; };
  // B comes before V here, unlike in ParseProfileText; each key is searched on its own. An
  // unchecked criterion still writes its edit, which Normalise sets to "0.0", so it goes out as 0.
  return "T" + tenths("EditByTime") + "D" + tenths("EditByDistance") + "S" + tenths("EditBySpeed") +
         "A" + flag("CheckBoxSmartLog") + "L" + whole("EditLowSp") + "H" + whole("EditHighSp") +
         "LT" + tenths("EditLowInt") + "MT" + tenths("EditMidInt") + "HT" + tenths("EditHighInt") +
         "B" + flag("CheckBoxBuzzer") + "V" + flag("CheckBoxVibration");
}

std::string TwoSetProfiles::Validate() {
  auto missesAutoLog = [&](int tab) {
    // A tab passes when at least one criterion is both checked and above 0.
    for (const char* base : {"ByTime", "ByDistance", "BySpeed"}) {
      const std::string b(base);
      if (T("CheckBox" + b, tab).Checked() && EditNumber(T("Edit" + b, tab).Text()) > 0)
        return false;
    }
    return true;
  };
  auto missesSmart = [&](int tab) {
    // Any of the five smart values at 0 fails the tab, whether or not its smart-log box is
    // checked.
    for (const char* edit : {"EditLowSp", "EditHighSp", "EditLowInt", "EditMidInt", "EditHighInt"})
      if (EditNumber(T(edit, tab).Text()) == 0) return true;
    return false;
  };
  const bool english = svc_.languageEnglish;
  // Auto-log gaps are reported first. The smart-log check is reached only when both tabs pass it.
  bool smart = missesAutoLog(0), car = missesAutoLog(1);
  if (smart || car) {
    const std::string mode = ModeText(smart, car);
    return english
               ? " Auto Log condition is not set " + mode +
                     ".\r\n\r\n Please set \"by Time\", \"by Distance\", \"by Speed\". "
               : " 自動ログ条件が設定されていません " + mode +
                     ".\r\n\r\n \"by Time\", \"by Distance\", \"by Speed\" を設定してください。 ";
  }
  smart = missesSmart(0);
  car = missesSmart(1);
  if (smart || car) {
    const std::string mode = ModeText(smart, car);
    return english ? " Smart Log condition is not set " + mode +
                         ".\r\n\r\n Please set \"Low Speed\", \"High Speed\", \"Low\", \"Middle\", "
                         "\"High\". "
                   : " スマートログ条件が設定されていません " + mode +
                         ".\r\n\r\n \"Low Speed\", \"High Speed\", \"Low\", \"Middle\", \"High\" "
                         "を設定してください。 ";
  }
  return "";
}

void TwoSetProfiles::Normalise() {
  auto limit = [&](Control& edit, double min, double max, int decimals) {
    edit.SetText(NormalisedText(edit.Text(), min, max, decimals));
  };
  for (int tab = 0; tab < 2; ++tab) {
    // Speed borders become whole numbers within 1..999, so "1000" becomes "999"; 0 stays 0.
    limit(T("EditLowSp", tab), 1, 999, 0);
    limit(T("EditHighSp", tab), 1, 999, 0);
  }
  for (int tab = 0; tab < 2; ++tab) {
    Control& low = T("EditLowSp", tab);
    Control& high = T("EditHighSp", tab);
    // Compared after the clamp, so the swapped texts are already limited: low "80" and high "20"
    // become "20" and "80".
    if (EditNumber(low.Text()) > EditNumber(high.Text())) {
      const std::string l = low.Text();
      low.SetText(high.Text());
      high.SetText(l);
    }
  }
  for (int tab = 0; tab < 2; ++tab) {
    for (const char* edit : {"EditLowInt", "EditMidInt", "EditHighInt"})
      limit(T(edit, tab), 1, 999, 2);
    struct Criterion {
      const char* base;
      double max;
    };
    for (const Criterion& c :
         {Criterion{"ByTime", 999}, Criterion{"ByDistance", 9999}, Criterion{"BySpeed", 999}}) {
      const std::string b(c.base);
      Control& edit = T("Edit" + b, tab);
      // An unchecked criterion is reset to "0.0" rather than clamped.
      if (T("CheckBox" + b, tab).Checked())
        limit(edit, 1, c.max, 2);
      else
        edit.SetText("0.0");
    }
  }
}

void TwoSetProfiles::TabControl747ProSChange() {
  // Any index other than 1 is treated as the Smart tab.
  const int tab = C("TabControl747ProS").ItemIndex() == 1 ? 1 : 0;
  C("Panel1a").SetVisible(tab == 0);
  C("Panel2a").SetVisible(tab == 1);
  content_.ShowLoggerCapacity();
}

void TwoSetProfiles::CheckBoxSmartLogClick(int tab) {
  ShowSmartPage(tab);
  content_.ShowLoggerCapacity();
}

void TwoSetProfiles::ShowSmartPage(int tab) {
  const bool smart = T("CheckBoxSmartLog", tab).Checked();
  // Exactly one of the tab's b and c panels is visible: c when smart logging is checked.
  C(tab == 1 ? "Panel2b" : "Panel1b").SetVisible(!smart);
  C(tab == 1 ? "Panel2c" : "Panel1c").SetVisible(smart);
}

}  // namespace quarnel
