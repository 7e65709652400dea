// The track selection window of binary-mode loggers (TFormTrackSel): lists the tracks of the last
// track information read with a check box each (checked when the track has points), lets the user
// toggle the checks and show start times in UTC or local time, and answers OK or Cancel. The
// point download then fetches the checked tracks in list order.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/form_track_sel.h"
#include "device/services.h"
#include "holux/track_list.h"

namespace quarnel {

class TrackSelector {
 public:
  TrackSelector(Services& svc, const TrackList& tracks);
  TrackSelector(const TrackSelector&) = delete;
  TrackSelector& operator=(const TrackSelector&) = delete;

  Form& Window() { return window_; }

  // Shows the window modally; true when it was closed with OK.
  bool ShowModal();
  // Clears the rows and adds one row per track (checked when its points are above 0), then fits
  // the last column. Also used without showing the window when the choice is skipped.
  void FillList();
  // Row i is track i.
  bool Checked(int row) const;
  int RowCount() const;

  // --- Window handlers ---
  // Activation: placement inside the work area, height limits, focus on OK, the local time
  // offset, the list.
  void FormActivate();
  // Lays the controls out for the window's current height (limited to the height range first).
  void FormResize();
  // The user resized the window to `height` pixels (client area).
  void UserResize(int height);
  void CheckBoxByUTCClick();
  void ButtonToggleClick();
  void ButtonOKClick();
  void ButtonCanClick();

  // The row texts of track i: Track, Start time, Time length, Points.
  std::array<std::string, 4> RowCells(size_t i) const;
  // Column widths in pixels after fitting the last column (check box column first).
  const std::array<int, 5>& ColumnWidths() const { return widths_; }
  // Height range of the window in pixels; the maximum follows the work area.
  int MinHeight() const { return kMinHeight; }
  int MaxHeight() const { return max_height_; }
  // Offset of local time from UTC in days, whole seconds, taken at activation.
  double LocalOffsetDays() const { return local_offset_; }

  static constexpr int kMinHeight = 183;
  static constexpr int kMaxHeight = 966;

 private:
  Control& C(std::string_view name) { return window_[name]; }
  void FitLastColumn();

  Services& svc_;
  const TrackList& tracks_;
  Form window_;
  bool ok_ = false;
  double local_offset_ = 0;
  int max_height_ = kMaxHeight;
  std::array<int, 5> widths_ = kTrackSelColumnWidths;
};

// Sets the window's handlers (activation, Toggle, UTC time, OK, Cancel).
void InstallTrackSelector(TrackSelector& s);

}  // namespace quarnel
