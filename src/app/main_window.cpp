/*
 * Drives the main form's controls by name through svc_.main. It sizes the form on creation and
 * runs start-up once on activation. It switches among five panels and shows or enables controls
 * according to the logger's kind and the hint language. The IfPresent helpers go through Find, so
 * a name missing from the form is skipped. Work on the logger and the settings is done by steps
 * callbacks, each checked for being set before it is called, while flags such as LoggerDetected,
 * Closing and DownloadCounter live in the shared svc_.state. InstallMainWindow wires the top-row
 * buttons to a MainWindow that must outlive the form's handlers.
 */
#include "app/main_window.h"

#include <string>

#include "device/auto_run.h"
#include "device/device_link.h"
#include "device/main_loop.h"

namespace quarnel {

namespace {

// The two arrays are parallel: kPanelButtons[k] opens kPanels[k], and ShowPanel uses index n - 1
// for both.
constexpr const char* kPanels[] = {"PanelSet", "PanelConect", "PanelLog", "PanelNMEA", "PanelAGPS"};
constexpr const char* kPanelButtons[] = {"ButtonLogSet", "ButtonConect", "ButtonDL",
                                         "ButtonNMEAset", "ButtonAGPS"};

// Shown only when the connected logger is a normal (not binary-mode) one.
constexpr const char* kNormalOnlyVisible[] = {"Image2",
                                              "ButtonStartLog",
                                              "ButtonStopLog",
                                              "Label_Speed",
                                              "LabelLogSpeed",
                                              "Label_FlashID",
                                              "Labe_FailSector",
                                              "ButtonDefault",
                                              "ButtonClearAll",
                                              "ButtonSelectAll",
                                              "LabelBitmask",
                                              "ButtonNMEAdef",
                                              "CheckBoxValidByValue",
                                              "CheckBoxSepUsed",
                                              "CheckBoxSeparator"};
// Enabled only for a normal logger: the record-setting groups and the NMEA output rates.
constexpr const char* kNormalOnlyEnabled[] = {"GroupBoxMethod",
                                              "GroupBoxFixmode",
                                              "GroupBoxUTC",
                                              "GroupBoxNavigation",
                                              "GroupBoxDifferential",
                                              "GroupBoxDOP",
                                              "GroupBoxSteliteInformation",
                                              "GroupBoxOther",
                                              "GroupBoxRecordingMode",
                                              "CheckBoxGGA",
                                              "CheckBoxGLL",
                                              "CheckBoxGSA",
                                              "CheckBoxGSV",
                                              "CheckBoxRMC",
                                              "CheckBoxVTG",
                                              "CheckBoxZDA",
                                              "ComboBoxGGA",
                                              "ComboBoxGLL",
                                              "ComboBoxGSA",
                                              "ComboBoxGSV",
                                              "ComboBoxRMC",
                                              "ComboBoxVTG",
                                              "ComboBoxZDA"};
// A binary-mode logger always records these fields.
constexpr const char* kBinaryRecordFields[] = {
    "CheckBoxDateTime", "CheckBoxLatitude", "CheckBoxLongitude", "CheckBoxHeight", "CheckBoxSpeed"};

}  // namespace

// clang-format off
const std::array<HintRow, 165> kJapaneseHints{{
    {"ButtonCold", "コールドスタート"},
    {"ButtonFuctry", "工場出荷時の状態に戻す"},
    {"ButtonHot", "ホットスタート"},
    {"ButtonWarm", "ウォームスタート"},
    {"CheckBoxCommand", "送信したコマンドをモニタに表示する"},
    {"CheckBoxLogData", "ログデータをモニタに表示する(先頭80文字)"},
    {"CheckBoxMTK", "MTKセンテンスをモニタに表示する"},
    {"CheckBoxNMEA", "NMEAセンテンスをモニタに表示する"},
    {"ButtonClear", "モニタの表示を消去する"},
    {"ButtonCloseRs", "シリアルポートを閉じる"},
    {"ButtonOpenRs", "シリアルポートを開く"},
    {"ButtonRsScan", "GPSの接続されたポートを探索して接続する"},
    {"ComboBoxBaud", "シリアルポートのボーレート"},
    {"ComboBoxPort", "GPSの接続されたシリアルポート"},
    {"ImageSigBar", "信号強度(SNR)を表示する"},
    {"ImageSkyPlot", "赤色は使用中(黄色は非測位)"},
    {"Memo1", "受信データのモニタ"},
    {"LabelLogTime", "記録する時間間隔(秒)"},
    {"LabelLogDistance", "記録する距離間隔(m)"},
    {"LabelLogSpeed", "記録する速度(km/h)"},
    {"LabelLogMethod", "メモリが一杯になったときの動作(上書き/停止)"},
    {"LabelLogCount", "記録数"},
    {"LabelRecPoint", "記録位置(Hex)"},
    {"LabelLogVersion", "ログのバージョン"},
    {"LabelFlashID", "フラッシュメモリの識別子"},
    {"ButtonDownload", "ログをダウンロードする"},
    {"ButtonCancel", "ダウンロードを中止する"},
    {"ButtonSave", "ダウンロードしたログを保存する"},
    {"ButtonToKML", "ログをKMZとGPXで保存したファイルの隣に書き出す(GPX・KML・KMZのうちチェックしたもの)"},
    {"ButtonStartLog", "GPSのログ記録を開始する"},
    {"ButtonStopLog", "GPSのログ記録を停止する"},
    {"ButtonEraseLog", "GPSのログを消去する"},
    {"CheckBoxRescue", "エラーを無視してダウンロードする"},
    {"CheckBoxFullRead", "前回のダウンロード以降の新しい部分だけでなくログ全体を読み直す"},
    {"CheckBoxFast", "ロガーを最大921600bpsに切り替えてログを読み、終了後は必ず元の速度に戻す（Bluetoothポートでは使わない）"},
    {"CheckBoxCSVO", "ログをCSVファイルで保存する"},
    {"CheckBoxNMEAO", "ログをNMEAファイルで保存する"},
    {"CheckBoxKARTOVEX", "保存するたびにKMZ/GPXの変換を行う"},
    {"CheckBoxQuit", "外部の変換プログラムに/Qを渡して終了させる"},
    {"CheckBoxKMLO", "ログをKMLファイルで保存する"},
    {"CheckBoxKMZO", "ログをKMZファイル(KMLの圧縮)で保存する"},
    {"EditMaxHdop", "HDOPがこの値以下の記録だけを残す(空欄: すべて)"},
    {"EditMinSats", "使用衛星数がこの値以上の記録だけを残す(空欄: すべて)"},
    {"EditFixKinds", "この測位の種類の記録だけを残す: 2d, 3d, dgps, pps, rtk, estimated など(空欄: すべて)"},
    {"EditSplitGap", "この時間より長い中断で新しいトラックにする: 90s, 30m, 2h(空欄: 分けない)"},
    {"ComboBoxSplitFiles", "一つのファイル、日ごと、トラックごとのファイル"},
    {"EditZone", "ファイル名と時刻のタイムゾーン: local または +09:00(空欄: UTC)"},
    {"ButtonConverter", "変換の後に起動する外部の変換プログラムを選ぶ"},
    {"ButtonNoConverter", "外部の変換プログラムを使わない"},
    {"CheckBoxIndex", "記録番号を出力する"},
    {"CheckBoxDate_Time", "日付と時刻を一つの列に出力する"},
    {"CheckBoxNSEW", "緯度経度にN/S、E/Wを付ける"},
    {"CheckBoxUnits", "値に単位を付ける"},
    {"CheckBoxValidByValue", "測位状態を数値で出力する"},
    {"CheckBoxSepUsed", "使用衛星数と可視衛星数を別の列に出力する"},
    {"CheckBoxSeparator", "衛星情報を区切って出力する"},
    {"ComboBoxCSV", "緯度経度の小数点以下の桁数"},
    {"CheckBoxTrackNum", "トラック番号を出力する"},
    {"CheckBoxTrackNum", "トラック番号を出力する"},
    {"ComboBoxNMEA", "分の小数点以下の桁数"},
    {"ComboBoxAlt", "高度の小数点以下の桁数"},
    {"ComboBoxGeoid", "高度の補正に使うジオイドモデル"},
    {"CheckBoxSpline", "ジオイド高をスプライン補間する"},
    {"EditGeoid", "ジオイド高を指定する"},
    {"Button_LogSet", "GPSの設定を更新する"},
    {"ButtonClearAll", "全ての記録項目を外す"},
    {"ButtonDefault", "記録項目を初期設定に戻す"},
    {"ButtonRefreshLog", "ロガーの状態を読み込む"},
    {"ButtonSelectAll", "全ての記録項目を選ぶ"},
    {"CheckBoxByDistance", "距離間隔で記録する"},
    {"CheckBoxBySpeed", "速度で記録する"},
    {"CheckBoxByTime", "時間間隔で記録する"},
    {"EditByDistance", "記録する距離間隔(m)"},
    {"EditBySpeed", "記録する速度(km/h)"},
    {"EditByTime", "記録する時間間隔(秒)"},
    {"CheckBoxDAGE", "DGPSデータの経過時間を記録する"},
    {"CheckBoxDSTA", "DGPS基準局のIDを記録する"},
    {"CheckBoxHDOP", "HDOPを記録する"},
    {"CheckBoxPDOP", "PDOPを記録する"},
    {"CheckBoxVDOP", "VDOPを記録する"},
    {"CheckBoxValid", "測位状態を記録する"},
    {"CheckBoxRCR", "記録の理由を記録する"},
    {"CheckBoxHeading", "進行方向を記録する"},
    {"CheckBoxHeight", "高度を記録する"},
    {"CheckBoxLatitude", "緯度を記録する"},
    {"CheckBoxLongitude", "経度を記録する"},
    {"CheckBoxSpeed", "速度を記録する"},
    {"CheckBoxDistance", "移動距離を記録する"},
    {"RadioButtonOverwrite", "メモリが一杯になったら古い記録に上書きする"},
    {"RadioButtonStop", "メモリが一杯になったら記録を停止する"},
    {"CheckBoxFixOnly", "測位しているときだけ記録する"},
    {"CheckBoxAzimuth", "衛星の方位角を記録する"},
    {"CheckBoxElevation", "衛星の仰角を記録する"},
    {"CheckBoxNSAT", "衛星数を記録する"},
    {"CheckBoxSID", "衛星の番号を記録する"},
    {"CheckBoxSNR", "衛星の信号強度(SNR)を記録する"},
    {"CheckBoxDateTime", "日付と時刻を記録する"},
    {"CheckBoxMilliSecond", "ミリ秒を記録する"},
    {"CheckBoxBuzzer1", "記録するときにブザーを鳴らす(設定1)"},
    {"CheckBoxBuzzer2", "記録するときにブザーを鳴らす(設定2)"},
    {"CheckBoxVibration1", "記録するときに振動させる(設定1)"},
    {"CheckBoxVibration2", "記録するときに振動させる(設定2)"},
    {"CheckBoxByDistance1", "距離間隔で記録する(設定1)"},
    {"CheckBoxByDistance2", "距離間隔で記録する(設定2)"},
    {"CheckBoxBySpeed1", "速度で記録する(設定1)"},
    {"CheckBoxBySpeed2", "速度で記録する(設定2)"},
    {"CheckBoxByTime1", "時間間隔で記録する(設定1)"},
    {"CheckBoxByTime2", "時間間隔で記録する(設定2)"},
    {"EditByDistance1", "記録する距離間隔(m)(設定1)"},
    {"EditByDistance2", "記録する距離間隔(m)(設定2)"},
    {"EditBySpeed1", "記録する速度(km/h)(設定1)"},
    {"EditBySpeed2", "記録する速度(km/h)(設定2)"},
    {"EditByTime1", "記録する時間間隔(秒)(設定1)"},
    {"EditByTime2", "記録する時間間隔(秒)(設定2)"},
    {"EditHighInt1", "高速のときの記録間隔(設定1)"},
    {"EditHighInt2", "高速のときの記録間隔(設定2)"},
    {"EditHighSp1", "高速とみなす速度(km/h)(設定1)"},
    {"EditHighSp2", "高速とみなす速度(km/h)(設定2)"},
    {"EditLowInt1", "低速のときの記録間隔(設定1)"},
    {"EditLowInt2", "低速のときの記録間隔(設定2)"},
    {"EditLowSp1", "低速とみなす速度(km/h)(設定1)"},
    {"EditLowSp2", "低速とみなす速度(km/h)(設定2)"},
    {"EditMidInt1", "中速のときの記録間隔(設定1)"},
    {"EditMidInt2", "中速のときの記録間隔(設定2)"},
    {"RadioButtonByDistance", "距離間隔で記録する(m)"},
    {"RadioButtonByTime", "時間間隔で記録する(秒)"},
    {"ComboBoxByDistancsHLX", "記録する距離間隔(m)"},
    {"ComboBoxByTimeHLX", "記録する時間間隔(秒)"},
    {"CheckBoxSmartLog1", "速度に応じて記録間隔を変える(設定1)"},
    {"CheckBoxSmartLog2", "速度に応じて記録間隔を変える(設定2)"},
    {"ButtonNMEA_set", "設定をGPSに書き込む"},
    {"ButtonNMEAdef", "GPSの設定を初期設定に戻す"},
    {"ButtonRefresh", "GPSの設定を読み込む"},
    {"ButtonRTC", "GPSの時計をパソコンの時計に合わせる"},
    {"ComboBoxBaud2", "GPSのボーレートを変更する"},
    {"RadioButtonDisable", "SBASを使用しない"},
    {"RadioButtonEnable", "SBASを使用する"},
    {"RadioButtonNoDGPS", "DGPSを使用しない"},
    {"RadioButtonRTCM", "DGPSにRTCMを使用する"},
    {"RadioButtonWAAS", "DGPSにSBAS(WAAS、EGNOS、MSAS)を使用する"},
    {"EditPeriod", "測位の周期(ミリ秒、100～10000)"},
    {"ButtonQuery", "GPSのAGPSデータを問い合わせる"},
    {"ButtonReset", "GPSのAGPSデータを消去する"},
    {"ButtonUpdate", "AGPSデータを更新する"},
    {"ButtonBrowse", "EPOファイルを選ぶ"},
    {"CheckBoxSaveEPO", "取得したEPOデータをファイルに保存する"},
    {"LabeledEditFilename", "FTPサーバ上のEPOファイル名"},
    {"LabeledEditFTPhost", "FTPサーバ名"},
    {"LabeledEditFTPpass", "FTPサーバのパスワード"},
    {"LabeledEditFTPport", "FTPサーバのポート番号"},
    {"LabeledEditFTPuser", "FTPサーバのユーザー名"},
    {"CheckBoxSaveHTTPepo", "取得したEPOデータをファイルに保存する"},
    {"LabeledEditHTTP", "EPOデータのURL"},
    {"CheckBoxProxyAuto", "プロキシをシステムの設定から取得する"},
    {"CheckBoxUseProxy", "プロキシを経由して接続する"},
    {"ComboBoxPROXYtype", "プロキシの種類"},
    {"LabeledEditPROXYhost", "プロキシのホスト名"},
    {"LabeledEditPROXYpass", "プロキシのパスワード"},
    {"LabeledEditPROXYport", "プロキシのポート番号"},
    {"LabeledEditPROXYuser", "プロキシのユーザー名"},
    {"RadioButtonFile", "EPOデータをファイルから読み込む"},
    {"RadioButtonFTP", "EPOデータをFTPサーバから取得する"},
    {"RadioButtonHTTP", "EPOデータをWebサーバから取得する"},
    {"LabeledEditAGPSSouce", "アップロードするEPOファイル(保存先のフォルダ)"},
    {"ComboBoxBlocks", "読取りブロックサイズを設定する"},
}};
// clang-format on

MainWindow::MainWindow(Services& svc) : svc_(svc) {}

// Changes the control only when the form has one of that name; unknown names are ignored, as in
// SetEnabledIfPresent.
void MainWindow::SetVisibleIfPresent(const char* name, bool visible) {
  if (Control* c = svc_.main.Find(name)) c->SetVisible(visible);
}

void MainWindow::SetEnabledIfPresent(const char* name, bool enabled) {
  if (Control* c = svc_.main.Find(name)) c->SetEnabled(enabled);
}

// --- Start-up ---

void MainWindow::FormCreate() {
  Form& f = svc_.main;
  f.SetCaption(CurrentVersionTag());

  // The client area ends 8 pixels below the lowest control (ButtonHot, in its panel under the
  // top row) and at the right edge of Exit; the window is not sizeable.
  const Control& hot = C("ButtonHot");
  // ButtonHot's bounds are relative to its panel, so the panel's top is added to get form
  // coordinates. A panel at top 40 with the button's bottom at 200 gives a height of 248.
  const Rect& panel = C(hot.ParentName()).Bounds();
  const int height = panel.top + hot.Bounds().Bottom() + 8;
  const int width = C("ButtonExit").Bounds().Right();
  const Rect& r = f.Bounds();
  // Left and top are kept; only the size changes.
  f.SetBounds({r.left, r.top, width, height});

  const Rect& csv = C("CheckBoxCSVO").Bounds();
  Control& nmea = C("CheckBoxNMEAO");
  // CheckBoxNMEAO is placed directly under CheckBoxCSVO at the same left edge and keeps its own
  // size.
  nmea.SetBounds({csv.left, csv.Bottom(), nmea.Bounds().width, nmea.Bounds().height});
}

void MainWindow::FormActivate(const AutoSwitches& switches) {
  // Activation can happen again later; only the first call loads settings and begins the run, and
  // later calls return at once.
  if (activated_) return;
  activated_ = true;
  Form& f = svc_.main;
  // Settings are loaded before the form is shown and before the switches are applied.
  if (steps.LoadSettings) steps.LoadSettings();
  f.SetVisible(true);

  if (steps.SkyPlotGeometry) steps.SkyPlotGeometry();
  // Focus is not set once Closing is set.
  if (!svc_.state.Closing) f.SetFocus("ButtonOpenRs");

  ApplySwitches(switches, svc_.state);
  // Without a run object, the switches are still applied to the state, but no automatic sequence
  // begins.
  if (svc_.run != nullptr)
    svc_.run->Begin(switches.scanAndDownload, switches.autoErase, switches.autoAgps,
                    switches.quitWhenDone);

  // The baud lists keep the rate the settings chose when it is one of the table's.
  for (const char* name : {"ComboBoxBaud", "ComboBoxBaud2"}) {
    Control& box = C(name);
    // The text is read before the list is replaced and set back afterwards.
    const std::string chosen = box.Text();
    std::vector<std::string> rates;
    for (int rate : kBaudTable) rates.push_back(std::to_string(rate));
    box.SetItems(std::move(rates));
    box.SetText(chosen);
  }
  C("ComboBoxPort").SetDropDownWidth(kPortDropDownWidth);
}

// --- Panels ---

void MainWindow::ShowPanel(int n) {
  // A number outside 1 to 5 leaves all panels as they are.
  if (n < 1 || n > 5) return;
  for (const char* panel : kPanels) C(panel).SetVisible(false);
  for (const char* button : kPanelButtons) C(button).SetEnabled(true);
  // Every panel is hidden and every top button enabled first; then only the chosen panel is shown
  // and its own button disabled, so exactly one panel is visible.
  C(kPanels[n - 1]).SetVisible(true);
  C(kPanelButtons[n - 1]).SetEnabled(false);
  const MainState& st = svc_.state;
  if (n == static_cast<int>(MainPanel::LogSettings)) {
    // Logging by speed is offered only when neither HoluxM1000 nor BinaryMode is set; these names
    // go through the IfPresent helper so that any absent from the form are skipped.
    const bool bySpeed = !st.HoluxM1000 && !st.BinaryMode;
    for (const char* name : {"CheckBoxBySpeed", "EditBySpeed", "Label_Spd"})
      SetVisibleIfPresent(name, bySpeed);
  } else if (n == static_cast<int>(MainPanel::Agps)) {
    // Opening the AGPS panel refreshes the proxy only when automatic proxy detection is checked.
    if (C("CheckBoxProxyAuto").Checked() && steps.RefreshProxy) steps.RefreshProxy();
  }
}

void MainWindow::FocusPanel() {
  Form& f = svc_.main;
  // A control counts as usable only when it exists, is enabled and is visible.
  auto usable = [&f](const char* name) {
    const Control* c = f.Find(name);
    return c != nullptr && c->Enabled() && c->Visible();
  };
  // Panels are tested in this order; when only the AGPS panel is visible, the focus does not
  // change.
  if (C("PanelNMEA").Visible()) {
    f.SetFocus("ButtonRefresh");
  } else if (C("PanelLog").Visible()) {
    // Falls back to CheckBoxNSEW when the download button cannot take focus.
    f.SetFocus(usable("ButtonDownload") ? "ButtonDownload" : "CheckBoxNSEW");
  } else if (C("PanelConect").Visible()) {
    f.SetFocus(usable("ButtonOpenRs") ? "ButtonOpenRs" : "ButtonCloseRs");
  } else if (C("PanelSet").Visible()) {
    f.SetFocus("Button_LogSet");
  }
}

// --- Top row ---

void MainWindow::ButtonConectClick() {
  // The panel changes only when CursorNormal() is true, but focus is set either way.
  if (CursorNormal()) ShowPanel(MainPanel::SerialPort);
  FocusPanel();
}

void MainWindow::ButtonDLClick() {
  MainState& st = svc_.state;
  if (CursorNormal()) {
    if (!svc_.port.IsOpen()) {
      svc_.Message(svc_.Msg("Please open the serial port.", "シリアルポートを開いてください。"),
                   MessageKind::Warning);
      // Detection is cleared while the port is closed, so the first click after the port is opened
      // probes again.
      st.LoggerDetected = false;
    } else {
      // A logger that was already detected is not probed again, and probing_ makes a nested call
      // during a probe skip probing.
      if (!st.LoggerDetected && !probing_) {
        probing_ = true;
        // Done resets probing_ when this block ends, whether ProbeLogger returns or throws.
        struct Done {
          bool& flag;
          ~Done() { flag = false; }
        } done{probing_};
        // Without a ProbeLogger callback the logger counts as not detected, and the error below is
        // shown.
        st.LoggerDetected = steps.ProbeLogger && steps.ProbeLogger();
        if (!st.LoggerDetected) {
          svc_.Message(
              svc_.Msg("Number of Log bytes is the unresponses.", "ログバイト数が無応答です。"),
              MessageKind::Error);
        }
      }
      // An earlier successful probe also reaches this point, so the download panel opens without
      // asking the logger again.
      if (st.LoggerDetected) ShowPanel(MainPanel::LogDownload);
    }
  }
  FocusPanel();
}

void MainWindow::ButtonAGPSClick() {
  // The AGPS panel opens only while DownloadCounter is negative and the cursor is normal.
  if (svc_.state.DownloadCounter < 0 && CursorNormal()) ShowPanel(MainPanel::Agps);
  FocusPanel();
}

void MainWindow::ButtonExitClick() {
  // Does nothing once closing has begun or when no main loop is attached.
  if (svc_.state.Closing || svc_.mainLoop == nullptr) return;
  svc_.mainLoop->CloseMainWindow();
}

void MainWindow::ButtonClearClick() {
  C("Memo1").ClearLines();
}

// --- Device kind and language ---

void MainWindow::AdjustForDeviceKind(bool binaryMode) {
  const bool normal = !binaryMode;
  // Both lists go through the IfPresent helpers, so names absent from the form are skipped.
  for (const char* name : kNormalOnlyVisible) SetVisibleIfPresent(name, normal);
  for (const char* name : kNormalOnlyEnabled) SetEnabledIfPresent(name, normal);
  // CheckBoxTrackNum works the other way round and is shown only for a binary-mode logger.
  SetVisibleIfPresent("CheckBoxTrackNum", binaryMode);
  if (binaryMode) {
    // Switching back to a normal logger leaves these boxes as they are; only binary mode sets
    // them.
    for (const char* name : kBinaryRecordFields) {
      if (Control* c = svc_.main.Find(name)) c->SetChecked(true);
    }
    // The label texts stay in English for both languages, while the hints go through Msg.
    C("Label_RecordPoint").SetText("Track count:");
    C("Label_Status").SetText("Logging mode:");
    C("LabelLogStatus").SetHint(svc_.Msg("Time or Distance", "時間または距離"));
    C("LabelRecPoint").SetHint(svc_.Msg("Total track numbers", "総トラック数"));
  } else {
    C("Label_RecordPoint").SetText("Record point:");
    C("Label_Status").SetText("Status:");
    C("LabelLogStatus").SetHint(svc_.Msg("Logging Start or Stop", "ログ開始/停止状態"));
    C("LabelRecPoint").SetHint(svc_.Msg("Log memory point(Hex)", "記録位置(Hex)"));
  }
}

void MainWindow::ApplyLanguageHints(bool english) {
  // In English the controls keep the hints they already have; only Japanese replaces them from the
  // table.
  if (english) return;
  for (const auto& [name, hint] : kJapaneseHints) {
    // Controls of a panel another part of the program has not laid out yet keep no hint.
    if (Control* c = svc_.main.Find(name)) c->SetHint(hint);
  }
}

// Each handler captures window by reference, so window must stay alive for as long as the form can
// raise these clicks.
void InstallMainWindow(Services& svc, MainWindow& window) {
  Form& f = svc.main;
  f["ButtonConect"].OnClick = [&window] { window.ButtonConectClick(); };
  f["ButtonDL"].OnClick = [&window] { window.ButtonDLClick(); };
  f["ButtonAGPS"].OnClick = [&window] { window.ButtonAGPSClick(); };
  f["ButtonExit"].OnClick = [&window] { window.ButtonExitClick(); };
  f["ButtonClear"].OnClick = [&window] { window.ButtonClearClick(); };
}

}  // namespace quarnel
