/*
 * Describes the main window as data: kMainForm lists every control with its parent's name, its
 * geometry relative to that parent, its caption, hint and flags, and MainFormTable hands the array
 * out as a read-only span for whatever builds the window. A table row holds one text only, so the
 * item lists of most fixed-choice combo boxes are filled afterwards by FillMainFormItems, which
 * looks controls up by the table's names. The item order set there matters wherever a setting
 * stores a combo box's item index rather than its text.
 */
#include "common/form_main.h"

#include <array>
#include <string>
#include <vector>

namespace quarnel {

namespace {

using enum ControlType;

// The client area is 620 x 560: the top row of buttons (37 high) and five panels of 620 x 523
// sharing the space below it. Geometry is relative to the parent. Group boxes leave 20 pixels
// at the top for their caption.
// clang-format off
constexpr ControlDef kMainForm[] = {
    // Top row: one button per panel, and Exit.
    {"PanelTop", Panel, "", 0, 0, 620, 37, "", ""},
    {"ButtonConect", Button, "PanelTop", 0, 4, 100, 29, "Serial Port", "Serial port and receiver monitor", kDisabled},
    {"ButtonDL", Button, "PanelTop", 104, 4, 100, 29, "Log Download", "Download and save the log"},
    {"ButtonLogSet", Button, "PanelTop", 208, 4, 100, 29, "Log setting", "Settings of the logger"},
    {"ButtonNMEAset", Button, "PanelTop", 312, 4, 100, 29, "NMEA setting", "Settings of the receiver"},
    {"ButtonAGPS", Button, "PanelTop", 416, 4, 100, 29, "AGPS setting", "Update of the AGPS data", kHidden},
    {"ButtonExit", Button, "PanelTop", 520, 4, 100, 29, "Exit", "Exit the program"},

    // The five panels share one rectangle; exactly one is visible.
    {"PanelConect", Panel, "", 0, 37, 620, 523, "", ""},
    {"PanelLog", Panel, "", 0, 37, 620, 523, "", "", kHidden},
    {"PanelSet", Panel, "", 0, 37, 620, 523, "", "", kHidden},
    {"PanelNMEA", Panel, "", 0, 37, 620, 523, "", "", kHidden},
    {"PanelAGPS", Panel, "", 0, 37, 620, 523, "", "", kHidden},

    // PanelConect: port, identification, monitor and receiver restarts.
    {"ComboBoxPort", ComboBox, "PanelConect", 8, 10, 150, 23, "", "Serial port of the GPS"},
    {"ComboBoxBaud", ComboList, "PanelConect", 164, 10, 80, 23, "9600", "Baud rate of the serial port"},
    {"ButtonOpenRs", Button, "PanelConect", 252, 7, 80, 29, "Open", "Open the serial port"},
    {"ButtonCloseRs", Button, "PanelConect", 338, 7, 80, 29, "Close", "Close the serial port", kDisabled},
    {"ButtonRsScan", Button, "PanelConect", 424, 7, 80, 29, "Scan", "Search the port of the GPS and connect"},
    {"LabelRelease", Label, "PanelConect", 8, 42, 300, 15, "", "Firmware release of the GPS"},
    {"LabelGpsType", Label, "PanelConect", 316, 42, 296, 15, "", "Type of the GPS"},
    // The live fix: the latest fix, the sky plot and the signal bars.
    {"GroupBoxNMEAdata", GroupBox, "PanelConect", 8, 62, 396, 210, " NMEA data ", ""},
    {"Label_NDate", Label, "GroupBoxNMEAdata", 8, 23, 56, 15, "Date", ""},
    {"EditDate", Edit, "GroupBoxNMEAdata", 66, 20, 150, 21, "", "UTC date", kReadOnly},
    {"Label_NTime", Label, "GroupBoxNMEAdata", 8, 49, 56, 15, "Time", ""},
    {"EditTime", Edit, "GroupBoxNMEAdata", 66, 46, 150, 21, "", "UTC time", kReadOnly},
    {"Label_NLat", Label, "GroupBoxNMEAdata", 8, 75, 56, 15, "Lat", ""},
    {"EditLat", Edit, "GroupBoxNMEAdata", 66, 72, 150, 21, "", "Latitude", kReadOnly},
    {"Label_NLon", Label, "GroupBoxNMEAdata", 8, 101, 56, 15, "Lon", ""},
    {"EditLon", Edit, "GroupBoxNMEAdata", 66, 98, 150, 21, "", "Longitude", kReadOnly},
    {"Label_NSpd", Label, "GroupBoxNMEAdata", 8, 127, 56, 15, "Speed", ""},
    {"EditSpd", Edit, "GroupBoxNMEAdata", 66, 124, 150, 21, "", "Speed over ground", kReadOnly},
    {"Label_NStatus", Label, "GroupBoxNMEAdata", 8, 153, 56, 15, "Status", ""},
    {"EditStatus", Edit, "GroupBoxNMEAdata", 66, 150, 150, 21, "", "Fix status", kReadOnly},
    {"Label_NPDOP", Label, "GroupBoxNMEAdata", 226, 23, 56, 15, "PDOP", ""},
    {"EditPDOP", Edit, "GroupBoxNMEAdata", 284, 20, 100, 21, "", "Position dilution of precision", kReadOnly},
    {"Label_NHDOP", Label, "GroupBoxNMEAdata", 226, 49, 56, 15, "HDOP", ""},
    {"EditHDOP", Edit, "GroupBoxNMEAdata", 284, 46, 100, 21, "", "Horizontal dilution of precision", kReadOnly},
    {"Label_NVDOP", Label, "GroupBoxNMEAdata", 226, 75, 56, 15, "VDOP", ""},
    {"EditVDOP", Edit, "GroupBoxNMEAdata", 284, 72, 100, 21, "", "Vertical dilution of precision", kReadOnly},
    {"Label_NUsat", Label, "GroupBoxNMEAdata", 226, 101, 56, 15, "Sats", ""},
    {"EditUsat", Edit, "GroupBoxNMEAdata", 284, 98, 100, 21, "", "Satellites used", kReadOnly},
    {"Label_NAlt", Label, "GroupBoxNMEAdata", 226, 127, 56, 15, "Altitude", ""},
    {"EditNAlt", Edit, "GroupBoxNMEAdata", 284, 124, 100, 21, "", "Altitude above mean sea level", kReadOnly},
    {"Label_NGeoid", Label, "GroupBoxNMEAdata", 226, 153, 56, 15, "Geoid", ""},
    {"EditNGeoid", Edit, "GroupBoxNMEAdata", 284, 150, 100, 21, "", "Geoid separation", kReadOnly},
    {"LabelFixTime", Label, "GroupBoxNMEAdata", 8, 182, 376, 15, "", "Time from the restart to the first fix"},
    {"ImageSkyPlot", Image, "PanelConect", 414, 62, 194, 194, "", "In use is red (Yellow has not fixed)"},
    {"ImageSigBar", Image, "PanelConect", 414, 260, 195, 76, "", "Displays SNR"},
    {"Memo1", Memo, "PanelConect", 8, 340, 604, 106, "", "Monitor of the received data", kReadOnly},
    {"CheckBoxNMEA", CheckBox, "PanelConect", 8, 454, 60, 19, "NMEA", "Show NMEA sentences in the monitor", kChecked},
    {"CheckBoxMTK", CheckBox, "PanelConect", 72, 454, 56, 19, "MTK", "Show MTK sentences in the monitor"},
    {"CheckBoxLogData", CheckBox, "PanelConect", 132, 454, 170, 19, "Log data (First 80char)", "Show the log data in the monitor (first 80 characters)"},
    {"CheckBoxCommand", CheckBox, "PanelConect", 306, 454, 90, 19, "Send Cmd", "Show the sent commands in the monitor"},
    {"ButtonClear", Button, "PanelConect", 532, 450, 80, 27, "Clear Text", "Clear the monitor"},
    {"ButtonHot", Button, "PanelConect", 8, 486, 100, 29, "Hot start", "Hot start"},
    {"ButtonWarm", Button, "PanelConect", 114, 486, 100, 29, "Warm start", "Warm start"},
    {"ButtonCold", Button, "PanelConect", 220, 486, 100, 29, "Cold start", "Cold start"},
    {"ButtonFuctry", Button, "PanelConect", 326, 486, 100, 29, "Factory reset", "Factory reset of the receiver"},
    {"ButtonRTC", Button, "PanelConect", 432, 486, 100, 29, "Update RTC", "Set the clock of the receiver from this computer's clock"},

    // PanelLog: download, log control, progress and the logger status.
    {"ButtonDownload", Button, "PanelLog", 8, 8, 90, 29, "Download", "Download the log", kDisabled},
    {"ButtonCancel", Button, "PanelLog", 104, 8, 90, 29, "Cancel", "Download is canceled", kDisabled},
    {"ButtonSave", Button, "PanelLog", 200, 8, 90, 29, "Save Log", "Save the downloaded log", kDisabled},
    {"ComboBoxBlocks", ComboList, "PanelLog", 296, 11, 64, 23, "64kb", "Block size of a read"},
    {"CheckBoxRescue", CheckBox, "PanelLog", 366, 13, 70, 19, "Rescue", "Ignore the errors and download"},
    {"ButtonStartLog", Button, "PanelLog", 8, 44, 90, 29, "Start Log", "Logging of GPS is started"},
    {"ButtonStopLog", Button, "PanelLog", 104, 44, 90, 29, "Stop Log", "Logging of GPS is stopped"},
    {"ButtonEraseLog", Button, "PanelLog", 200, 44, 90, 29, "Erase Log", "Log of GPS is deleted"},
    {"ButtonToKML", Button, "PanelLog", 296, 44, 90, 29, "KMZ/GPX", "Hand the saved log to KARTOVEX", kDisabled},
    {"LabelStatus", Label, "PanelLog", 8, 82, 428, 15, "", "Download status"},
    {"LabelET", Label, "PanelLog", 8, 100, 210, 15, "", "Elapsed time of the download"},
    {"LabelProgress", Label, "PanelLog", 226, 100, 210, 15, "", "Records decoded"},
    {"Image1", Image, "PanelLog", 180, 122, 256, 14, "", "Records decoded of the log"},
    {"Image2", Image, "PanelLog", 180, 140, 256, 8, "", "Blocks read of the sector"},
    {"LabelErr", Label, "PanelLog", 180, 154, 256, 15, "", "Blocks taken despite checksum errors"},
    {"LabelMsg", Label, "PanelLog", 180, 172, 256, 15, "", "Message of the logger"},
    {"LabelFlashIDerr", Label, "PanelLog", 180, 196, 160, 15, "", "Size of the flash memory"},
    {"ButtonRefreshLog", Button, "PanelLog", 346, 192, 90, 27, "Refresh", "Read the status of the logger"},
    {"GroupBoxLogStatus", GroupBox, "PanelLog", 444, 8, 168, 214, " Logger Status ", ""},
    {"Label_Status", Label, "GroupBoxLogStatus", 8, 18, 78, 15, "Status:", ""},
    {"LabelLogStatus", Label, "GroupBoxLogStatus", 88, 18, 72, 15, "", "Logging Start or Stop"},
    {"Label_Method", Label, "GroupBoxLogStatus", 8, 37, 78, 15, "Method:", ""},
    {"LabelLogMethod", Label, "GroupBoxLogStatus", 88, 37, 72, 15, "", "Overwrite or stop when the memory is full"},
    {"Label_Time", Label, "GroupBoxLogStatus", 8, 56, 78, 15, "Time:", ""},
    {"LabelLogTime", Label, "GroupBoxLogStatus", 88, 56, 72, 15, "", "Log interval by time (s)"},
    {"Label_Distance", Label, "GroupBoxLogStatus", 8, 75, 78, 15, "Distance:", ""},
    {"LabelLogDistance", Label, "GroupBoxLogStatus", 88, 75, 72, 15, "", "Log interval by distance (m)"},
    {"Label_Speed", Label, "GroupBoxLogStatus", 8, 94, 78, 15, "Speed:", ""},
    {"LabelLogSpeed", Label, "GroupBoxLogStatus", 88, 94, 72, 15, "", "Log interval by speed (km/h)"},
    {"Label_RecordPoint", Label, "GroupBoxLogStatus", 8, 113, 78, 15, "Record point:", ""},
    {"LabelRecPoint", Label, "GroupBoxLogStatus", 88, 113, 72, 15, "", "Log memory point(Hex)"},
    {"Label_LogCount", Label, "GroupBoxLogStatus", 8, 132, 78, 15, "Records:", ""},
    {"LabelLogCount", Label, "GroupBoxLogStatus", 88, 132, 72, 15, "", "Number of records"},
    {"Label_FlashID", Label, "GroupBoxLogStatus", 8, 151, 78, 15, "Flash ID:", ""},
    {"LabelFlashID", Label, "GroupBoxLogStatus", 88, 151, 72, 15, "", "Identifier of the flash memory"},
    {"Label_LogVersion", Label, "GroupBoxLogStatus", 8, 170, 78, 15, "Version:", ""},
    {"LabelLogVersion", Label, "GroupBoxLogStatus", 88, 170, 72, 15, "", "Log version"},
    {"Labe_FailSector", Label, "GroupBoxLogStatus", 8, 189, 78, 15, "Fail sector:", ""},
    {"LabelFailSector", Label, "GroupBoxLogStatus", 88, 189, 72, 15, "", "Failed sectors of the flash memory"},
    // What a save writes: the file kinds, the converter launch and the output options.
    {"CheckBoxCSVO", CheckBox, "PanelLog", 8, 124, 64, 19, "CSV", "Save the log as a CSV file", kChecked},
    {"CheckBoxNMEAO", CheckBox, "PanelLog", 8, 146, 64, 19, "NMEA", "Save the log as an NMEA file"},
    {"CheckBoxKARTOVEX", CheckBox, "PanelLog", 80, 124, 90, 19, "KARTOVEX", "Run KARTOVEX after saving"},
    {"CheckBoxQuit", CheckBox, "PanelLog", 80, 146, 50, 19, "/Q", "KARTOVEX quits when it is done", kChecked},
    {"GroupBoxCSVoption", GroupBox, "PanelLog", 8, 232, 300, 160, " CSV option ", ""},
    {"CheckBoxIndex", CheckBox, "GroupBoxCSVoption", 10, 20, 130, 19, "Index", "Write the record number", kChecked},
    {"CheckBoxDate_Time", CheckBox, "GroupBoxCSVoption", 150, 20, 130, 19, "Date+Time", "Date and time in one column", kChecked},
    {"CheckBoxNSEW", CheckBox, "GroupBoxCSVoption", 10, 44, 130, 19, "N/S, E/W", "Latitude and longitude with N/S and E/W"},
    {"CheckBoxUnits", CheckBox, "GroupBoxCSVoption", 150, 44, 130, 19, "With Units", "Values with their units"},
    {"CheckBoxValidByValue", CheckBox, "GroupBoxCSVoption", 10, 68, 130, 19, "Valid by value", "The fix validity as a number"},
    {"CheckBoxSeparator", CheckBox, "GroupBoxCSVoption", 150, 68, 130, 19, "Separator", "Separate the satellite fields"},
    {"CheckBoxSepUsed", CheckBox, "GroupBoxCSVoption", 10, 92, 130, 19, "Used,View", "Satellites in use and in view in separate columns"},
    {"CheckBoxTrackNum", CheckBox, "GroupBoxCSVoption", 150, 92, 130, 19, "Track number", "Write the track number", kChecked | kHidden},
    {"Label_CSVdecimal", Label, "GroupBoxCSVoption", 10, 122, 150, 15, "Lat/Lon decimals", ""},
    {"ComboBoxCSV", ComboList, "GroupBoxCSVoption", 170, 118, 50, 23, "7", "Digits after the point of latitude and longitude"},
    {"GroupBoxNMEAoption", GroupBox, "PanelLog", 316, 232, 296, 200, " NMEA option ", ""},
    {"Label_NMEAdecimal", Label, "GroupBoxNMEAoption", 10, 22, 150, 15, "Minute decimals", ""},
    {"ComboBoxNMEA", ComboList, "GroupBoxNMEAoption", 170, 18, 50, 23, "6", "Digits after the point of the minutes"},
    {"Label_AltDecimal", Label, "GroupBoxNMEAoption", 10, 50, 150, 15, "Height decimals", ""},
    {"ComboBoxAlt", ComboList, "GroupBoxNMEAoption", 170, 46, 50, 23, "3", "Digits after the point of heights"},
    {"ComboBoxGeoid", ComboList, "GroupBoxNMEAoption", 10, 76, 276, 23, "", "Geoid model for the height correction"},
    {"LabelGeoid", Label, "GroupBoxNMEAoption", 10, 108, 120, 15, "Geoid height (m)", ""},
    {"EditGeoid", Edit, "GroupBoxNMEAoption", 140, 104, 80, 23, "", "Specify the geoide height"},
    {"CheckBoxSpline", CheckBox, "GroupBoxNMEAoption", 10, 134, 180, 19, "Spline interpolation", "Interpolate the geoid grid with a spline", kHidden},
    {"LabelGeoidModel", Label, "GroupBoxNMEAoption", 226, 50, 60, 15, "Geoid model", ""},
    {"LabelCustomGeoid", Label, "GroupBoxNMEAoption", 10, 158, 276, 15, "", "The custom geoid file in use"},
    {"LabelWaiting", Label, "GroupBoxNMEAoption", 10, 178, 276, 15, "Please waiting:  Convert to binary file...", "", kHidden},

    // PanelSet: record content, auto-log criteria, recording method.
    {"GroupBoxMethod", GroupBox, "PanelSet", 8, 8, 290, 44, " Method ", ""},
    {"GroupBoxAutoLog", GroupBox, "PanelSet", 310, 8, 302, 104, " Auto Log ", ""},
    {"CheckBoxByTime", CheckBox, "GroupBoxAutoLog", 10, 20, 110, 19, "by Time", "Log by time interval"},
    {"EditByTime", Edit, "GroupBoxAutoLog", 124, 18, 80, 23, "", "Time interval in seconds"},
    {"CheckBoxByDistance", CheckBox, "GroupBoxAutoLog", 10, 48, 110, 19, "by Distance", "Log by distance"},
    {"EditByDistance", Edit, "GroupBoxAutoLog", 124, 46, 80, 23, "", "Distance in metres"},
    {"CheckBoxBySpeed", CheckBox, "GroupBoxAutoLog", 10, 76, 110, 19, "by Speed", "Log by speed"},
    {"EditBySpeed", Edit, "GroupBoxAutoLog", 124, 74, 80, 23, "", "Speed in km/h"},
    {"Label_Spd", Label, "GroupBoxAutoLog", 210, 78, 40, 15, "km/h", ""},
    {"GroupBoxAutoLogHLX", GroupBox, "PanelSet", 310, 8, 302, 104, " Auto Log ", "", kHidden},
    {"RadioButtonByTime", RadioButton, "GroupBoxAutoLogHLX", 10, 22, 110, 19, "by Time", "Log by time interval (s)", kChecked},
    {"ComboBoxByTimeHLX", ComboList, "GroupBoxAutoLogHLX", 124, 20, 80, 23, "1", "Time interval in seconds"},
    {"RadioButtonByDistance", RadioButton, "GroupBoxAutoLogHLX", 10, 56, 110, 19, "by Distance", "Log by distance (m)"},
    {"ComboBoxByDistancsHLX", ComboList, "GroupBoxAutoLogHLX", 124, 54, 80, 23, "50", "Distance in metres"},
    {"GroupBoxRecordingMethod", GroupBox, "PanelSet", 310, 120, 302, 72, " Recording method ", ""},
    {"RadioButtonOverwrite", RadioButton, "GroupBoxRecordingMethod", 10, 20, 120, 19, "Overwrite", "Overwrite the oldest records when the memory is full"},
    {"RadioButtonStop", RadioButton, "GroupBoxRecordingMethod", 10, 44, 120, 19, "Stop", "Stop logging when the memory is full"},
    {"Button_LogSet", Button, "PanelSet", 522, 486, 90, 29, "SET", "Update the settings of the GPS"},

    // PanelNMEA: NMEA output, fix period, DGPS, SBAS and baud rate of the receiver.
    {"GroupBoxNMEAOutput", GroupBox, "PanelNMEA", 8, 8, 300, 232, " NMEA output ", ""},
    {"CheckBoxGLL", CheckBox, "GroupBoxNMEAOutput", 12, 20, 60, 19, "GLL", "Output GLL sentences"},
    {"ComboBoxGLL", ComboList, "GroupBoxNMEAOutput", 80, 18, 50, 23, "0", "GLL once every n fixes (0: never)"},
    {"CheckBoxRMC", CheckBox, "GroupBoxNMEAOutput", 12, 48, 60, 19, "RMC", "Output RMC sentences", kChecked},
    {"ComboBoxRMC", ComboList, "GroupBoxNMEAOutput", 80, 46, 50, 23, "1", "RMC once every n fixes (0: never)"},
    {"CheckBoxVTG", CheckBox, "GroupBoxNMEAOutput", 12, 76, 60, 19, "VTG", "Output VTG sentences"},
    {"ComboBoxVTG", ComboList, "GroupBoxNMEAOutput", 80, 74, 50, 23, "0", "VTG once every n fixes (0: never)"},
    {"CheckBoxGGA", CheckBox, "GroupBoxNMEAOutput", 12, 104, 60, 19, "GGA", "Output GGA sentences", kChecked},
    {"ComboBoxGGA", ComboList, "GroupBoxNMEAOutput", 80, 102, 50, 23, "1", "GGA once every n fixes (0: never)"},
    {"CheckBoxGSA", CheckBox, "GroupBoxNMEAOutput", 12, 132, 60, 19, "GSA", "Output GSA sentences", kChecked},
    {"ComboBoxGSA", ComboList, "GroupBoxNMEAOutput", 80, 130, 50, 23, "1", "GSA once every n fixes (0: never)"},
    {"CheckBoxGSV", CheckBox, "GroupBoxNMEAOutput", 12, 160, 60, 19, "GSV", "Output GSV sentences", kChecked},
    {"ComboBoxGSV", ComboList, "GroupBoxNMEAOutput", 80, 158, 50, 23, "1", "GSV once every n fixes (0: never)"},
    {"CheckBoxZDA", CheckBox, "GroupBoxNMEAOutput", 12, 188, 60, 19, "ZDA", "Output ZDA sentences"},
    {"ComboBoxZDA", ComboList, "GroupBoxNMEAOutput", 80, 186, 50, 23, "0", "ZDA once every n fixes (0: never)"},
    {"Label_Period", Label, "GroupBoxNMEAOutput", 150, 20, 120, 15, "Period (mS)", ""},
    {"EditPeriod", Edit, "GroupBoxNMEAOutput", 150, 38, 80, 23, "1000", "Fix period in milliseconds (100 - 10000)"},
    {"GroupBoxDGPS", GroupBox, "PanelNMEA", 316, 8, 296, 50, " DGPS source ", ""},
    {"RadioButtonNoDGPS", RadioButton, "GroupBoxDGPS", 10, 22, 90, 19, "No DGPS", "No DGPS source"},
    {"RadioButtonRTCM", RadioButton, "GroupBoxDGPS", 104, 22, 80, 19, "RTCM", "DGPS source RTCM"},
    {"RadioButtonWAAS", RadioButton, "GroupBoxDGPS", 190, 22, 80, 19, "SBAS", "DGPS source SBAS (WAAS, EGNOS, MSAS)"},
    {"GroupBoxSBAS", GroupBox, "PanelNMEA", 316, 66, 296, 50, " DGPS mode ", ""},
    {"RadioButtonEnable", RadioButton, "GroupBoxSBAS", 10, 22, 90, 19, "Enable", "Use SBAS"},
    {"RadioButtonDisable", RadioButton, "GroupBoxSBAS", 104, 22, 90, 19, "Disable", "Do not use SBAS"},
    {"GroupBoxBaud2", GroupBox, "PanelNMEA", 316, 124, 296, 52, " Baud change ", ""},
    {"ComboBoxBaud2", ComboList, "GroupBoxBaud2", 10, 20, 100, 23, "115200", "Change the baud rate of the GPS"},
    {"ButtonNMEA_set", Button, "PanelNMEA", 316, 190, 90, 29, "SET", "Write the settings to the GPS"},
    {"ButtonNMEAdef", Button, "PanelNMEA", 412, 190, 90, 29, "Default", "Restore the default settings of the GPS"},
    {"ButtonRefresh", Button, "PanelNMEA", 508, 190, 90, 29, "Refresh", "Read the settings from the GPS"},

    // PanelAGPS: AGPS data status and update.
    {"LabelAGPSremain", Label, "PanelAGPS", 8, 8, 604, 15, "", "Remaining validity of the AGPS data"},
    {"LabelTTL", Label, "PanelAGPS", 8, 28, 604, 15, "", "Validity period of the AGPS data"},
    {"GroupBoxSource", GroupBox, "PanelAGPS", 8, 52, 604, 48, " AGPS data source ", ""},
    {"RadioButtonFTP", RadioButton, "GroupBoxSource", 10, 20, 80, 19, "FTP", "Fetch the EPO data from an FTP server", kChecked},
    {"RadioButtonHTTP", RadioButton, "GroupBoxSource", 100, 20, 80, 19, "HTTP", "Fetch the EPO data from a web server"},
    {"RadioButtonFile", RadioButton, "GroupBoxSource", 190, 20, 80, 19, "File", "Read the EPO data from a file"},
    // Labeled edits keep 16 pixels above them for their label.
    {"GroupBoxFTP", GroupBox, "PanelAGPS", 8, 108, 300, 200, " FTP server ", ""},
    {"LabeledEditFTPhost", LabeledEdit, "GroupBoxFTP", 10, 38, 280, 23, "Host", "Name of the FTP server"},
    {"LabeledEditFTPport", LabeledEdit, "GroupBoxFTP", 10, 82, 80, 23, "Port", "Port of the FTP server"},
    {"LabeledEditFTPuser", LabeledEdit, "GroupBoxFTP", 100, 82, 90, 23, "User", "User name on the FTP server"},
    {"LabeledEditFTPpass", LabeledEdit, "GroupBoxFTP", 200, 82, 90, 23, "Password", "Password on the FTP server", kPassword},
    {"LabeledEditFilename", LabeledEdit, "GroupBoxFTP", 10, 126, 180, 23, "File name", "Name of the EPO file on the FTP server"},
    {"CheckBoxSaveEPO", CheckBox, "GroupBoxFTP", 10, 160, 180, 19, "Save EPO file", "Keep a copy of the fetched EPO data"},
    {"GroupBoxProxy", GroupBox, "PanelAGPS", 316, 108, 296, 200, " Proxy ", ""},
    {"CheckBoxUseProxy", CheckBox, "GroupBoxProxy", 10, 20, 120, 19, "Use proxy", "Connect through a proxy"},
    {"CheckBoxProxyAuto", CheckBox, "GroupBoxProxy", 140, 20, 140, 19, "Auto setting", "Take the proxy from the system settings", kChecked},
    {"ComboBoxPROXYtype", ComboBox, "GroupBoxProxy", 10, 46, 180, 23, "UserSite", "UserSite (Send command USER user@hostname)"},
    {"LabeledEditPROXYhost", LabeledEdit, "GroupBoxProxy", 10, 90, 276, 23, "Host", "Name of the proxy"},
    {"LabeledEditPROXYport", LabeledEdit, "GroupBoxProxy", 10, 134, 80, 23, "Port", "Port of the proxy"},
    {"LabeledEditPROXYuser", LabeledEdit, "GroupBoxProxy", 100, 134, 90, 23, "User", "User name on the proxy"},
    {"LabeledEditPROXYpass", LabeledEdit, "GroupBoxProxy", 196, 134, 90, 23, "Password", "Password on the proxy", kPassword},
    {"GroupBoxHTTP", GroupBox, "PanelAGPS", 8, 316, 604, 72, " HTTP ", ""},
    {"LabeledEditHTTP", LabeledEdit, "GroupBoxHTTP", 10, 38, 480, 23, "URL", "URL of the EPO data"},
    {"CheckBoxSaveHTTPepo", CheckBox, "GroupBoxHTTP", 500, 40, 96, 19, "Save EPO", "Keep a copy of the fetched EPO data"},
    {"GroupBoxFile", GroupBox, "PanelAGPS", 8, 396, 604, 72, " File ", ""},
    {"LabeledEditAGPSSouce", LabeledEdit, "GroupBoxFile", 10, 38, 480, 23, "EPO file", "EPO file to upload; folder of saved copies"},
    {"ButtonUpdate", Button, "PanelAGPS", 8, 486, 90, 29, "Update", "Update the AGPS data"},
    {"ButtonQuery", Button, "PanelAGPS", 104, 486, 90, 29, "Query", "Query the AGPS data of the GPS"},
    {"ButtonReset", Button, "PanelAGPS", 200, 486, 90, 29, "Reset", "Erase the AGPS data of the GPS"},
};
// clang-format on

std::vector<std::string> Texts(std::initializer_list<const char*> items) {
  // Builds the vector through its iterator-range constructor, each const char* becoming one
  // std::string in list order, so item index i of the resulting list is the i-th literal. It has
  // internal linkage, and within this file only FillMainFormItems calls it.
  return {items.begin(), items.end()};
}

}  // namespace

// Every row's parent appears above it in the table, and each parent named is a Panel or GroupBox
// row. Sizes add up to the client area: the top buttons step by 104 (100 wide plus a 4-pixel gap),
// so the sixth starts at 520 and ends at 620, and each panel starts at y 37 and its 523 pixels end
// at 560. GroupBoxAutoLog and the hidden GroupBoxAutoLogHLX share the rectangle 310, 8, 302 x 104.
std::span<const ControlDef> MainFormTable() {
  // kMainForm is a namespace-scope constexpr array, so the span points into storage that lasts for
  // the whole program and copies no row; callers may keep it. Its size is the array's row count,
  // fixed at compile time.
  return kMainForm;
}

// Sets the item lists of fourteen combo boxes by the names of their kMainForm rows. The table's
// text for each is one of the items it gets here (ComboBoxBlocks starts on "64kb", the last of
// seven), so each starting text names an existing item. ComboBoxPort, ComboBoxBaud, ComboBoxBaud2
// and ComboBoxGeoid get no items here; the list for ComboBoxGeoid is the one GeoidModelItems in
// settings.h builds from the settings.
void FillMainFormItems(Form& form) {
  // The seven output-rate combos beside the sentence check boxes share one list. Their table
  // texts, "0" for GLL, VTG and ZDA and "1" for the rest, match the check boxes' starting states
  // (RMC, GGA, GSA and GSV checked) and the hints' rule that 0 means never.
  for (const char* rate : {"ComboBoxGLL", "ComboBoxRMC", "ComboBoxVTG", "ComboBoxGGA",
                           "ComboBoxGSA", "ComboBoxGSV", "ComboBoxZDA"}) {
    // Items are the numbers 0 to 5 in order, so an item's index equals the rate it shows: index 3
    // means one sentence every third fix. A new rate keeps that equality only if it continues the
    // sequence at the end.
    form[rate].SetItems(Texts({"0", "1", "2", "3", "4", "5"}));
  }
  // Block sizes double from one item to the next, so item i is 2^i kb: index 0 is 1kb, index 4 is
  // 16kb and index 6 is the table's starting 64kb. Turning the index into bytes as 1024 << index
  // holds only while this order does; index 4 gives 16384.
  form["ComboBoxBlocks"].SetItems(Texts({"1kb", "2kb", "4kb", "8kb", "16kb", "32kb", "64kb"}));
  // Interval choices in seconds are not evenly spaced, so no arithmetic on the index gives the
  // value: index 0 is the table's starting "1", index 3 is 15 and index 6 is 120. Only the item
  // text gives the interval.
  form["ComboBoxByTimeHLX"].SetItems(Texts({"1", "5", "10", "15", "30", "60", "120"}));
  // Distance choices in metres; the table starts on index 0, "50", and the list ends at index 5,
  // "1000". The name is looked up exactly as the table row spells it, so the two change together.
  form["ComboBoxByDistancsHLX"].SetItems(Texts({"50", "100", "150", "300", "500", "1000"}));
  // Latitude and longitude decimals for CSV output run from 4 to 8 digits, so index = digits − 4
  // and the table's "7" is index 3.
  form["ComboBoxCSV"].SetItems(Texts({"4", "5", "6", "7", "8"}));
  // Minute decimals for NMEA output use the same 4 to 8 list; the table's "6" is index 2 here.
  form["ComboBoxNMEA"].SetItems(Texts({"4", "5", "6", "7", "8"}));
  // Height decimals run from 1 to 6, so index = digits − 1 and the table's "3" is index 2. The
  // same index means different digit counts across lists: index 2 is 6 digits in the two lists
  // above but 3 here.
  form["ComboBoxAlt"].SetItems(Texts({"1", "2", "3", "4", "5", "6"}));
  // Proxy kinds for the AGPS data source's proxy; ComboBoxPROXYtype is a ComboBox row, not a
  // ComboList like the other thirteen filled here. Its table text "UserSite" is index 1, after
  // "None" at 0, and its hint spells out what that kind sends. A stored index picks the same kind
  // only while these seven names keep this order.
  form["ComboBoxPROXYtype"].SetItems(
      Texts({"None", "UserSite", "Site", "Open", "UserPass", "Transparent", "HttpProxyWithFtp"}));
}

}  // namespace quarnel
