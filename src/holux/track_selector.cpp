#include "holux/track_selector.h"

#include <algorithm>
#include <cmath>

#include "common/message_box.h"

namespace quarnel {

namespace {

constexpr int kListBottomMargin = 48;  // client height - list height
constexpr int kButtonBottomGap = 8;    // Toggle ends this far above the client bottom
constexpr int kCheckBoxDrop = 4;       // "UTC time" sits this much lower than Toggle
constexpr int kListBorder = 4;         // both borders of the list together
constexpr int kScrollBarWidth = 17;
// Report view metrics used to tell whether the rows overflow the list (a vertical scroll bar).
constexpr int kHeaderHeight = 21;
constexpr int kRowHeight = 17;

std::string JoinCells(const std::array<std::string, 4>& cells) {
  std::string out = cells[0];
  for (size_t i = 1; i < cells.size(); ++i) out += "\t" + cells[i];
  return out;
}

}  // namespace

TrackSelector::TrackSelector(Services& svc, const TrackList& tracks)
    : svc_(svc),
      tracks_(tracks),
      window_("FormTrackSel", "Track select", kTrackSelFormBounds, TrackSelFormTable()) {}

bool TrackSelector::ShowModal() {
  ok_ = false;
  svc_.dialogs.ShowWindow(window_, true);
  return ok_;
}

int TrackSelector::RowCount() const {
  return static_cast<int>(window_["ListView1"].Items().size());
}

bool TrackSelector::Checked(int row) const {
  return window_["ListView1"].ItemChecked(row);
}

std::array<std::string, 4> TrackSelector::RowCells(size_t i) const {
  const TrackEntry& t = tracks_[i];
  const bool utc = window_["CheckBoxByUTC"].Checked();
  return {std::to_string(i + 1), TrackStartText(t.start, utc, local_offset_),
          TrackDurationText(t.duration), std::to_string(t.points)};
}

void TrackSelector::FillList() {
  Control& list = C("ListView1");
  list.ClearItems();
  const int count = svc_.state.HoluxDownloadSize;
  for (int i = 0; i < count && static_cast<size_t>(i) < tracks_.size(); ++i) {
    list.AddItem(JoinCells(RowCells(static_cast<size_t>(i))));
    list.SetItemChecked(i, tracks_[static_cast<size_t>(i)].points > 0);
  }
  FitLastColumn();
}

void TrackSelector::FitLastColumn() {
  const Control& list = window_["ListView1"];
  int others = 0;
  for (size_t i = 0; i + 1 < widths_.size(); ++i) others += widths_[i];
  int points = list.Bounds().width - others - kListBorder;
  const int rowsHeight = kHeaderHeight + RowCount() * kRowHeight;
  if (rowsHeight > list.Bounds().height - kListBorder) points -= kScrollBarWidth;
  widths_.back() = points;
}

void TrackSelector::FormActivate() {
  // Centre over the main window, then keep inside the work area: bottom, top, left, right.
  const Rect& main = svc_.main.Bounds();
  Rect r = window_.Bounds();
  r.left = main.left + (main.width - r.width) / 2;
  r.top = main.top + (main.height - r.height) / 2;
  const Rect area = svc_.dialogs.WorkAreaFor(r);
  if (r.Bottom() > area.Bottom()) r.top = area.Bottom() - r.height;
  if (r.top < area.top) r.top = area.top;
  if (r.left < area.left) r.left = area.left;
  if (r.Right() > area.Right()) r.left = area.Right() - r.width;
  // The width stays the designed one; the height never exceeds the work area.
  r.width = kTrackSelFormBounds.width;
  max_height_ = std::min(kMaxHeight, area.height);
  window_.SetBounds(r);
  FormResize();

  window_.SetFocus("ButtonOK");
  local_offset_ = std::round(svc_.clock.LocalOffsetDays() * 86400.0) / 86400.0;
  FillList();
}

void TrackSelector::UserResize(int height) {
  Rect r = window_.Bounds();
  r.height = height;
  window_.SetBounds(r);
  FormResize();
}

void TrackSelector::FormResize() {
  Rect r = window_.Bounds();
  r.height = std::clamp(r.height, kMinHeight, std::max(kMinHeight, max_height_));
  window_.SetBounds(r);
  const int client = r.height;

  Control& list = C("ListView1");
  Rect lr = list.Bounds();
  lr.height = client - kListBottomMargin;
  list.SetBounds(lr);

  Control& toggle = C("ButtonToggle");
  Rect tr = toggle.Bounds();
  tr.top = client - kButtonBottomGap - tr.height;
  toggle.SetBounds(tr);
  for (const char* name : {"ButtonCan", "ButtonOK"}) {
    Control& b = C(name);
    Rect br = b.Bounds();
    br.top = tr.top;
    b.SetBounds(br);
  }
  Control& utc = C("CheckBoxByUTC");
  Rect ur = utc.Bounds();
  ur.top = tr.top + kCheckBoxDrop;
  utc.SetBounds(ur);
  FitLastColumn();
}

void TrackSelector::CheckBoxByUTCClick() {
  if (!window_.Visible()) return;
  Control& list = C("ListView1");
  std::vector<std::string> items = list.Items();
  std::vector<bool> checks;
  for (size_t i = 0; i < items.size(); ++i) checks.push_back(list.ItemChecked(static_cast<int>(i)));
  for (size_t i = 0; i < items.size() && i < tracks_.size(); ++i) items[i] = JoinCells(RowCells(i));
  list.SetItems(std::move(items));
  for (size_t i = 0; i < checks.size(); ++i) list.SetItemChecked(static_cast<int>(i), checks[i]);
}

void TrackSelector::ButtonToggleClick() {
  Control& list = C("ListView1");
  for (int i = 0; i < RowCount(); ++i) {
    const bool hasPoints =
        static_cast<size_t>(i) < tracks_.size() && tracks_[static_cast<size_t>(i)].points >= 1;
    list.SetItemChecked(i, hasPoints && !list.ItemChecked(i));
  }
}

void TrackSelector::ButtonOKClick() {
  ok_ = true;
  window_.Close();
}

void TrackSelector::ButtonCanClick() {
  ok_ = false;
  window_.Close();
}

void InstallTrackSelector(TrackSelector& s) {
  Form& w = s.Window();
  w.OnShow = [&s] { s.FormActivate(); };
  w["ButtonToggle"].OnClick = [&s] { s.ButtonToggleClick(); };
  w["CheckBoxByUTC"].OnClick = [&s] { s.CheckBoxByUTCClick(); };
  w["ButtonOK"].OnClick = [&s] { s.ButtonOKClick(); };
  w["ButtonCan"].OnClick = [&s] { s.ButtonCanClick(); };
}

}  // namespace quarnel
