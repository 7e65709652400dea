// The settings store: every option of the program, kept in the settings file (a profile file,
// see ini_file.h) and in the controls of the windows.
//
// Options come in two kinds: those bound to a control (a check box's state, an edit's or a
// combo box's text, a combo box's item index) and those held only as program values. Settings
// holds both, so that a key survives a load and a save even where its control does not exist:
// loading reads the file into Settings and then writes each bound value into its control when
// the window has it; saving first reads each existing control back into Settings and then
// writes every key.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/ini_file.h"
#include "common/settings_values.h"
#include "platform/form.h"

namespace quarnel {

class Engine;
class Dialogs;
struct MainState;
struct Services;

// What loading and saving need besides the file.
struct SettingsEnvironment {
  std::string programDir;       // with trailing "/"
  std::string documentsDir;     // first folder of saved logs and EPO files, with trailing "/"
  bool languageEnglish = true;  // false: Japanese locale (font character set 128)
  std::string shortDateFormat = "yyyy/mm/dd";  // the user's short date format
  char dateSeparator = '/';
  int screenDpi = 96;
  std::string currentTag = CurrentVersionTag();
};

// --- The key table: one row per key of the settings file ---

// The value a key binds, by its kind: text, yes/no, whole number or floating-point number.
using TextField = std::string& (*)(Settings&);
using BoolField = bool& (*)(Settings&);
using IntegerField = int32_t& (*)(Settings&);
using FloatField = double& (*)(Settings&);
using SettingsField = std::variant<TextField, BoolField, IntegerField, FloatField>;
enum class KeyKind { Text, Bool, Integer, Float };  // the order of SettingsField

// What reading (and, for two of them, writing) does beyond taking the value or its default.
enum class KeyRule {
  Plain,
  Version,           // read: the stored tag; written: the current tag
  WindowDefault,     // missing: the window's own value stays (the track selection's height)
  MemoLines,         // a stored value below 10 becomes 100
  FlashIds,          // upper case, blanks at commas removed; empty: the default
  DefaultWhenEmpty,  // an empty value is replaced by the default
  Folder,            // a folder separator is appended (WithFolderSeparator)
  Font,              // outside a Japanese locale `olderKey` counts first (then it is deleted)
  Charset,           // as Font, and written as its low 8 bits
};

// The window whose control shows a key's value (check box: checked; edit or combo box: its text;
// a whole number: the combo box's item index).
enum class BoundWindow { None, Main, PortScan, TrackSel };

struct SettingsKey {
  const char* section;
  const char* key;
  SettingsField field;
  // The default as the file would hold it ("1"/"0" for yes/no). "$VERSION" is the current
  // version tag; a leading "$DOCUMENTS" or "$PROGRAM" stands for that folder (trailing "/").
  const char* fallback;
  KeyRule rule = KeyRule::Plain;
  BoundWindow window = BoundWindow::None;
  const char* control = nullptr;
  const char* fallbackJapanese = nullptr;  // the default in a Japanese locale, when it differs
  const char* olderKey = nullptr;          // KeyRule::Font: the key an older version wrote
  const char* note = "";                   // migrations and derived values that touch the key

  KeyKind Kind() const { return static_cast<KeyKind>(field.index()); }
};

// Every key of the settings file in the order a save writes them (the file's order), [GPS_Data]
// (the model catalogue's rows) aside.
std::span<const SettingsKey> SettingsKeys();
// A row's default for this environment, as text.
std::string KeyDefault(const SettingsKey& row, const SettingsEnvironment& env);

// --- Pure steps of loading, exposed for their rules ---

// Upper case, blanks next to a comma removed ("1c20161c , c22016c2" -> "1C20161C,C22016C2").
std::string NormaliseFlashIds(std::string_view list);
// A stored MemoMaxLine below 10 becomes 100.
int32_t EffectiveMemoMaxLine(int32_t stored);
// Removes every "/Q" (either case) and trims blanks; `hadQuit` tells whether one was found.
std::string RemoveQuitOption(std::string_view options, bool* hadQuit = nullptr);
// Appends the folder separator unless the path is empty or ends in "/", "\" or ":". A path
// written with "\" and no "/" gets "\".
std::string WithFolderSeparator(std::string_view path);
// The item list of ComboBoxGeoid: "Fixed value", "Custom Geoid", the two EGM2008 titles, then
// each ";"-separated part of the GSI title, trimmed.
std::vector<std::string> GeoidModelItems(const Settings& s);
// Window placement: the top-left corner the window takes for a stored position (2147483647 in
// either coordinate: centred) on the work area of its monitor.
Point PlaceWindow(int32_t storedLeft, int32_t storedTop, Size window, const Rect& workArea);

// Runs the migration rows whose condition holds for the stored tag, in table order, on the
// file and on the values read so far. With `allRows` false only the first two rows (tested on
// every load) are considered. Returns the tags of the rows run ("Ver1.30", ...).
std::vector<std::string> RunMigrations(IniFile& ini, Settings& s, const std::string& storedTag,
                                       bool allRows);

// Reads the whole file into `s` in the load order, running the migrations; returns the tags of
// the migration rows run. Never throws; an error ends the reading at that point with the values
// read so far. Deleted keys are removed from `ini` (in memory; the caller stores the file).
std::vector<std::string> ReadSettings(IniFile& ini, Settings& s, const SettingsEnvironment& env);
// Writes every key of `s` in the save order, with the current version tag.
void WriteSettings(IniFile& ini, const Settings& s, const SettingsEnvironment& env);

// Where the settings file lives (see ResolveSettingsPath).
struct SettingsLocation {
  std::string programFile;        // full path of the program file
  std::vector<std::string> args;  // command-line parameters, without the program
  std::string userDir;            // per-user folder, trailing "/"
  std::function<bool(const std::string& dir)> writable;  // folder may receive files
};
// The default location: this program, its parameters and the per-user folder
// $XDG_CONFIG_HOME/Quarnel/ (else ~/.config/Quarnel/).
SettingsLocation DefaultSettingsLocation(std::vector<std::string> args);
// The settings file: the program's own name with ".ini", or the first parameter ending in ".ini".
// A name without "/" lies beside the program when a file of that name is already there (a
// portable install), otherwise in the per-user folder (created as needed); then
// MovedIfNotWritable.
// Throws std::runtime_error "Cannot create : <folder>" or "Cannot Copy : <path>".
std::string ResolveSettingsPath(const SettingsLocation& where);
// When the folder of `path` is not writable: the same file name in the per-user folder
// (created as needed), copied there first when the original is newer than the copy there.
std::string MovedIfNotWritable(const std::string& path, const SettingsLocation& where);

// Other windows the settings touch; any of them may be missing.
struct SettingsWindows {
  Form* portScan = nullptr;  // TFormPortScan: CheckBoxAllChk, font
  Form* eraseLog = nullptr;  // TFormEraseLog: font
  Form* trackSel = nullptr;  // TFormTrackSel: CheckBoxByUTC, height
};

// Loads and saves the settings of a running engine.
class SettingsStore {
 public:
  explicit SettingsStore(Services& svc);

  // The settings file; set by ResolveSettingsPath at start and by a dropped ".ini" file.
  std::string SettingsPath;
  Settings values;
  SettingsEnvironment env;
  SettingsWindows windows;
  SettingsLocation location;  // for the writable-folder check of a dropped file

  // The catalogue ([GPS_Data]): given the stored rows at load; asked for its rows at save.
  // Without them the rows read are written back unchanged.
  std::function<void(const std::vector<std::pair<std::string, std::string>>& rows)> LoadCatalogue;
  std::function<std::vector<std::pair<std::string, std::string>>()> CatalogueRows;
  // The language-dependent hints of the main window (run at the end of a load).
  std::function<void(bool english)> ApplyHints;

  // Reads SettingsPath into the values and the controls (creating an empty file when there is
  // none), places the window, applies the font, then sets GeoidRequest. Errors are swallowed.
  void LoadSettings();
  // Writes every key to SettingsPath; after KeepChangesOnly only the changed ones. Errors are
  // swallowed; false when the file was not stored.
  bool SaveSettings();
  // For runs that share the window's settings file without being the window (the unattended
  // program): takes the values as they are now, window and command line set up, as the run's
  // starting point. From then on a save writes only the keys whose values differ from it, into
  // the file as it is at that time, so that what the run set up for itself (the window's
  // placement, the monitor boxes, a port given on the command line) and every key it left
  // alone stay as the file has them.
  void KeepChangesOnly();
  // Files dropped on the main window: the first one counts. ".ini" (while the port is closed)
  // saves, switches to that file (through the writable-folder check) and loads it; ".epo"
  // becomes the local EPO file. Returns true when the drop was taken.
  bool DropFiles(const std::vector<std::string>& paths);

  // Bound values into the controls, and back.
  void ToControls();
  void FromControls();
  // Fonts of the main window and the small windows from the values.
  void ApplyFont();
  void PlaceMainWindow();

 private:
  // Every key of the values as they are now, controls read back, in a profile in memory.
  IniFile Snapshot();

  Services& svc_;
  std::optional<IniFile> start_;  // the run's starting point (KeepChangesOnly)
};

// Connects the store to the engine: a load fills the GPS model catalogue from [GPS_Data], a
// save writes the catalogue's rows back, and the window's close saves the settings.
void InstallSettings(Engine& engine, SettingsStore& store);

}  // namespace quarnel
