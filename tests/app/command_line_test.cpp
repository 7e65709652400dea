// The automatic-run switches of the command line.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/main_state.h"

namespace quarnel {
namespace {

// One row per parse: the arguments, then the flags expected on MainState in the order of the
// checks below (a against ScanAndDownload, d AutoErase, g AutoAgps, q QuitWhenDone, then
// ScanRequest and FullReadRequested), how many arguments ParseSwitch accepts, and FastRequested.
struct Case {
  std::vector<std::string> args;
  bool a, d, g, q, scan, full;
  int recognised;
  bool fast;
};

// The rows show that both the slash and double-dash forms are accepted in any case, and that near
// misses such as "/ab", "//", "-full" or "/F" count for nothing. /Q is kept only beside a step
// that starts a run; --full and --fast are counted but start nothing.
TEST(CommandLine, SwitchesAndTheQuitRule) {
  const Case cases[] = {
      {{"/a", "/q"}, true, false, false, true, true, false, 2, false},
      {{"/Q"}, false, false, false, false, false, false, 1, false},  // /Q alone is forced off
      {{"/x", "/ab", "a", "//"}, false, false, false, false, false, false, 0, false},
      {{"/D", "/G", "/Q"}, false, true, true, true, false, false, 3, false},
      {{"--download", "--quit"}, true, false, false, true, true, false, 2, false},
      {{"--erase", "--agps"}, false, true, true, false, false, false, 2, false},
      {{"--full", "/A", "/Q"}, true, false, false, true, true, true, 3, false},
      // --full is no step: it neither starts a run nor keeps /Q.
      {{"--full", "/Q"}, false, false, false, false, false, true, 2, false},
      {{"/F", "--FULL", "-full"}, false, false, false, false, false, false, 0, false},
      // --fast neither: a request for this run's downloads.
      {{"--fast", "/A", "/Q"}, true, false, false, true, true, false, 3, true},
      {{"--fast", "/Q"}, false, false, false, false, false, false, 2, true},
  };
  for (const Case& c : cases) {
    AutoSwitches s;
    int recognised = 0;
    // Every argument is parsed into the same AutoSwitches, each accepted one adding 1, so the
    // count shows which strings the parser took.
    for (const auto& a : c.args) recognised += ParseSwitch(a, s) ? 1 : 0;
    MainState st;
    // A fresh MainState per row, so no flag carries over from an earlier case.
    ApplySwitches(s, st);
    // Every row has at least one argument, so front() has an element to name the row in failure
    // messages.
    const std::string name = c.args.front();
    EXPECT_EQ(recognised, c.recognised) << name;
    EXPECT_EQ(st.ScanAndDownload, c.a) << name;
    EXPECT_EQ(st.AutoErase, c.d) << name;
    EXPECT_EQ(st.AutoAgps, c.g) << name;
    EXPECT_EQ(st.QuitWhenDone, c.q) << name;
    EXPECT_EQ(st.ScanRequest, c.scan) << name;
    EXPECT_EQ(st.FullReadRequested, c.full) << name;
    EXPECT_EQ(st.FastRequested, c.fast) << name;
  }
}

}  // namespace
}  // namespace quarnel
