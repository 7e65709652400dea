// The program's options as values: every key of the settings file with its default. The settings
// store (app/settings.h) reads and writes them; every subsystem reads them through Services.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/form.h"

namespace quarnel {

// The version tag: "Quarnel Ver" + major + "." + minor with at least two digits
// ("Quarnel Ver3.05"). Stored tags compare as plain strings, which follows the version order.
std::string VersionTag(int major, int minor);
// The tag of this program.
std::string CurrentVersionTag();

// One geoid grid's parameters ([EGM2008_25], [EGM2008_10], [GSI]). Angles in degrees.
struct GeoidGrid {
  std::string title;  // shown in the geoid list; [GSI]: ";"-separated alternatives
  std::string fname;  // grid file name; [GSI]: ";"-separated alternatives
  int32_t nrows = 0, ncols = 0;
  double glamn = 0, glomn = 0;  // south-west corner: latitude, longitude
  double dgla = 0, dglo = 0;    // spacing in latitude and longitude
  int32_t nlat = 0, nlon = 0;
  int32_t PrePad = 0;
  bool operator==(const GeoidGrid&) const = default;
};
GeoidGrid DefaultEgm2008_25();
GeoidGrid DefaultEgm2008_10();
GeoidGrid DefaultGsi();

// Positions of day, month and year in a short date format, and the pattern built from them.
struct DateOrder {
  char first = 'd', second = 'm', third = 'y';  // each 'd', 'm' or 'y'
  char separator = '/';
  std::string pattern = "dd/mm/yyyy";  // "dd", "mm" and "yyyy" in that order, separated
  bool operator==(const DateOrder&) const = default;
};
// Splits a short date format ("M/d/yyyy", "dd.MM.yy") into its order; formats whose parts are
// not one each of day, month and year give day, month, year.
DateOrder MakeDateOrder(std::string_view shortDateFormat, char separator);

// The default file name pattern of saved logs ([FileName] Time_format).
inline constexpr const char* kDefaultTimeFormat = "yyyy-mm-dd_hh-nn-ss";

// Every key of the settings file, with its default. Comments give the control a value is bound
// to (main window unless another window is named).
struct Settings {
  // [Option]
  std::string Version;           // the stored version tag read at load
  int32_t MainTop = 2147483647;  // 2147483647: never placed, centre the window
  int32_t MainLeft = 2147483647;
  int32_t TracSelHeight = 0;       // TFormTrackSel height; 0: its design height
  std::string ComPort = "COM1";    // ComboBoxPort text
  std::string ComBaud = "115200";  // ComboBoxBaud text
  std::string SaveFolder;          // initial folder of the log save dialog
  std::string KARTOVEX;            // converter program; default program folder
                                   // + "KARTOVEX.EXE"
  std::string KARTOVEXop;          // converter options, without "/Q"
  bool StayScan = false;           // TFormPortScan CheckBoxAllChk
  int32_t MaxSNR = 70;             // full scale of the signal bars (dB-Hz)
  bool EPO_Save = false;           // CheckBoxSaveEPO
  bool HTTP_EPO_Save = false;      // CheckBoxSaveHTTPepo
  bool ToCSV = true;               // CheckBoxCSVO
  bool ToNMEA = false;             // CheckBoxNMEAO
  int32_t MemoMaxLine = 200;       // monitor line limit; stored values below 10: 100
  std::string SearchWait = "2.0";  // probe wait per port and baud, seconds
  int32_t LogDateOffset = 25569;   // date base of the log decoder (days)
  bool TimeVerification = true;
  bool EOWfix = true;
  bool RTCfix = true;
  bool SelByUTC = false;  // TFormTrackSel CheckBoxByUTC
  bool SkipOneTrack = false;
  int32_t MaxBaud = 115200;
  bool KARTOVEXauto = false;  // CheckBoxKARTOVEX
  bool KARTOVEXquit = true;   // CheckBoxQuit
  int32_t BlocksSize = 6;     // ComboBoxBlocks item index (0 "1kb" .. 6 "64kb")
  bool ToGPX = false;         // CheckBoxGPXO: a save also writes the ".gpx" file
  bool ToKML = false;         // [Export] ToKML, CheckBoxKMLO: a save also writes ".kml"
  bool ToKMZ = false;         // [Export] ToKMZ, CheckBoxKMZO: a save also writes ".kmz"
  bool SaveRawLog = true;     // CheckBoxRawLog: a save also writes the downloaded flash as ".bin"
  bool FullRead = false;      // CheckBoxFullRead: a download reads the whole log, not only what
                              // the image kept from the last download lacks
  bool FastDownload = false;  // CheckBoxFast: a download switches the logger to a faster rate
  // [Export]: the filter-and-split group of the download panel; empty texts ask nothing
  std::string MaxHdop;     // EditMaxHdop: keep records with HDOP up to this
  std::string MinSats;     // EditMinSats: keep records with at least this many satellites used
  std::string FixKinds;    // EditFixKinds: "3d,dgps"; empty: any kind
  std::string SplitGap;    // EditSplitGap: a new track after a pause longer than this ("30m")
  int32_t SplitFiles = 0;  // ComboBoxSplitFiles item: 0 one file, 1 per day, 2 per track
  std::string OutputZone;  // EditZone: "local", "+09:00"; empty: UTC as before
  // [FileName]
  bool UTC_Time = false;
  std::string Time_format = kDefaultTimeFormat;
  // Geoid grids
  GeoidGrid Egm2008_25 = DefaultEgm2008_25();
  GeoidGrid Egm2008_10 = DefaultEgm2008_10();
  GeoidGrid Gsi = DefaultGsi();
  bool Spline = false;                   // [GSI] Spline: CheckBoxSpline
  std::string CustomGeoidFname;          // [Custom Geoid] fname
  std::string CustomGeoidExt = ".cdat";  // [Custom Geoid] Ext
  // [FlashID]: comma-separated 8-hex-digit flash-chip identifiers per memory size
  std::string FlashId1MB;
  std::string FlashId2MB = "C22015C2,1C20151C";
  std::string FlashId4MB = "1C20161C,1C31161C,C22016C2,1C30161C";
  std::string FlashId8MB = "1C20171C,C22017C2";
  std::string FlashId16MB;
  // [Font]
  int32_t Char_set = 0;  // 128 by default in a Japanese locale
  std::string Font_Name = "Tahoma";
  int32_t Font_Size = 8;  // points at 96 dots per inch
  // [Monitor]
  bool MonitorNMEA = true;  // CheckBoxNMEA
  bool MonitorMTK = false;  // CheckBoxMTK
  bool MonitorLog = false;  // CheckBoxLogData
  bool MonitorCmd = false;  // CheckBoxCommand
  // [CSVoption]
  bool NSEW = false;                   // CheckBoxNSEW
  bool Units = false;                  // CheckBoxUnits
  bool Valid = false;                  // CheckBoxValidByValue
  bool Separator = false;              // CheckBoxSeparator
  bool Index = true;                   // CheckBoxIndex
  bool DateInTime = true;              // CheckBoxDate_Time
  std::string CsvLatLonDecimal = "7";  // ComboBoxCSV text
  std::string CsvAltitudeDecimal = "3";
  std::string CsvSpeedDecimal = "3";
  bool WithGPSname = true;
  bool SepUsedView = false;  // CheckBoxSepUsed
  bool TrackNum = true;      // CheckBoxTrackNum
  // [NMEAoption]
  std::string Geoid;  // EditGeoid text: fixed geoid height (m)
  std::string WPL_Prefix = "KARTOVEX_";
  std::string NmeaLatLonDecimal = "6";    // ComboBoxNMEA text
  std::string NmeaAltitudeDecimal = "3";  // ComboBoxAlt text
  std::string NmeaSpeedDecimal = "3";
  std::string GeoidModel;  // ComboBoxGeoid text
  std::string DataPath;    // geoid data folder as stored, with its separator
  // [PROXY]
  std::string ProxyHost;               // LabeledEditPROXYhost
  std::string ProxyPort = "21";        // LabeledEditPROXYport
  std::string ProxyUserName;           // LabeledEditPROXYuser
  std::string ProxyPassword;           // LabeledEditPROXYpass (plain text, as typed)
  std::string ProxyType = "UserSite";  // ComboBoxPROXYtype text
  bool UseProxy = false;               // CheckBoxUseProxy
  bool AutoSet = true;                 // CheckBoxProxyAuto
  // [AGPS_iB]
  std::string FTPHost;                    // LabeledEditFTPhost
  std::string FTPPort = "21";             // LabeledEditFTPport
  std::string FTPUserName;                // LabeledEditFTPuser
  std::string FTPPassword;                // LabeledEditFTPpass (plain text, as typed)
  std::string FTPFileName = "MTK14.EPO";  // LabeledEditFilename
  // [AGPS_Source]
  bool SourceFTP = true;    // RadioButtonFTP
  bool SourceHTTP = false;  // RadioButtonHTTP (RadioButtonFile: neither)
  std::string HTTP_URL;     // LabeledEditHTTP
  std::string FilePath;     // LabeledEditAGPSSouce; empty: settings folder
                            // + FTP file name (or "MTK8d.EPO") at load
  int32_t FilterIdx = 1;    // filter index of the EPO open dialog (1-based)
  // [GPS_Data]: the model catalogue rows, key and row, in catalogue order
  std::vector<std::pair<std::string, std::string>> GpsData;

  // --- Program values set up at load (not stored) ---
  std::string GeoidDataDir;  // DataPath, or the program folder when empty
  std::string EpoDialogDir;  // initial folder of the EPO open dialog: folder of FilePath
  DateOrder UserDate;        // the user's date order; its pattern formats dates shown
  DateOrder FixedDate;       // the program's fixed order: y, m, d with "/"
  FontSpec MainFont;         // the font applied to the main window (scaled size)

  bool operator==(const Settings&) const = default;
};

}  // namespace quarnel
