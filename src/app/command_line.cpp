#include "app/command_line.h"

#include <cctype>

#include "device/main_state.h"

namespace quarnel {

bool ParseSwitch(std::string_view arg, AutoSwitches& s) {
  if (arg == "--download") return s.scanAndDownload = true;
  if (arg == "--erase") return s.autoErase = true;
  if (arg == "--agps") return s.autoAgps = true;
  if (arg == "--quit") return s.quitWhenDone = true;
  if (arg == "--full") return s.fullRead = true;
  if (arg.size() != 2 || arg[0] != '/') return false;
  switch (std::toupper(static_cast<unsigned char>(arg[1]))) {
    case 'A':
      return s.scanAndDownload = true;
    case 'D':
      return s.autoErase = true;
    case 'G':
      return s.autoAgps = true;
    case 'Q':
      return s.quitWhenDone = true;
    default:
      return false;
  }
}

void ApplySwitches(const AutoSwitches& s, MainState& st) {
  st.ScanAndDownload = s.scanAndDownload;
  st.AutoErase = s.autoErase;
  st.AutoAgps = s.autoAgps;
  st.QuitWhenDone = s.quitWhenDone && s.Any();
  st.ScanRequest = st.ScanAndDownload;
  if (s.fullRead) st.FullReadRequested = true;
}

}  // namespace quarnel
