// The main window's own logic (TFormMain): creation and first activation, the top row of panel
// buttons, which panel shows and which control has the focus, the adjustments for the kind of
// device connected, and the Japanese hints. It works on the window's model only, so the desktop
// window and the headless program share it.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "app/command_line.h"
#include "device/services.h"
#include "platform/dialogs.h"

namespace quarnel {

// The panels in ShowPanel's numbering.
enum class MainPanel : int {
  LogSettings = 1,   // PanelSet
  SerialPort = 2,    // PanelConect
  LogDownload = 3,   // PanelLog
  NmeaSettings = 4,  // PanelNMEA
  Agps = 5,          // PanelAGPS
};

// Width of ComboBoxPort's drop-down list in pixels (room for the friendly port names).
inline constexpr int kPortDropDownWidth = 305;

// The Japanese hints of the main window, in the order they are applied (154 assignments;
// CheckBoxTrackNum appears twice with the same text).
using HintRow = std::pair<const char*, const char*>;  // control name, Japanese hint
extern const std::array<HintRow, 165> kJapaneseHints;

class MainWindow {
 public:
  explicit MainWindow(Services& svc);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Work of other parts of the program the window runs; an empty step is skipped (ProbeLogger
  // then answers false).
  struct Steps {
    std::function<void()> LoadSettings;     // find and load the settings file
    std::function<void()> SkyPlotGeometry;  // size the sky plot and bars, show them empty
    std::function<void()> RefreshProxy;     // proxy fields from the system settings
    std::function<bool()> ProbeLogger;      // does the device on the open port log?
  };
  Steps steps;

  // Caption, fixed client size, the save-option check boxes. (The file-open dialog's parameter
  // sets live with the code that opens it: the converter's with the log saver, the EPO file's
  // with the AGPS panel, the geoid grid's with the geoid loader.)
  void FormCreate();
  // The first activation: settings, sky plot, focus, the command-line switches, the baud
  // lists. Later calls do nothing.
  void FormActivate(const AutoSwitches& switches);
  bool Activated() const { return activated_; }

  // Shows panel n (1 to 5, see MainPanel) and disables its top-row button.
  void ShowPanel(int n);
  void ShowPanel(MainPanel p) { ShowPanel(static_cast<int>(p)); }
  // Focuses the usual control of the visible panel.
  void FocusPanel();

  // Top-row handlers and the monitor's Clear button.
  void ButtonConectClick();
  void ButtonDLClick();
  void ButtonAGPSClick();
  void ButtonExitClick();
  void ButtonClearClick();

  // Shows or hides, enables or disables the controls that only suit a normal logger or only a
  // binary-mode logger; run at the end of every detection.
  void AdjustForDeviceKind(bool binaryMode);
  // Japanese hints when english is false; nothing when it is true.
  void ApplyLanguageHints(bool english);

 private:
  Control& C(std::string_view name) { return svc_.main[name]; }
  bool CursorNormal() const { return svc_.screen.Cursor() == CursorKind::Default; }
  void SetVisibleIfPresent(const char* name, bool visible);
  void SetEnabledIfPresent(const char* name, bool enabled);

  Services& svc_;
  bool activated_ = false;
  bool probing_ = false;  // ButtonDLClick's logger probe is running
};

// Sets the handlers of the top-row buttons and of ButtonClear.
void InstallMainWindow(Services& svc, MainWindow& window);

}  // namespace quarnel
