#include "trackview/track_model.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace quarnel {

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kMinTrackGapSeconds = 600.0;
constexpr int kTrackGapIntervals = 10;

bool IsFix(const LogRecord& r) {
  return (r.Kind & 1) == 0;
}

double MedianStepSeconds(const std::vector<TrackPoint>& pts) {
  std::vector<double> steps;
  for (size_t i = 1; i < pts.size(); ++i) {
    const double d = (pts[i].time - pts[i - 1].time) * kSecondsPerDay;
    if (d > 0) steps.push_back(d);
  }
  if (steps.empty()) return 0;
  const auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), mid, steps.end());
  return *mid;
}

}  // namespace

TrackModel BuildTrackModel(const RecordStore& store, const TrackModelOptions& options) {
  TrackModel m;
  const RecordList recs = store.Records();
  const size_t n = recs.size();
  const size_t start = store.NewestIndex() < n ? store.NewestIndex() : 0;
  std::vector<bool> sessionStart;
  std::vector<uint16_t> trackNumbers;
  m.points.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (start + k) % n;
    const LogRecord& r = recs[i];
    if (!IsFix(r) || std::isnan(r.Latitude) || std::isnan(r.Longitude)) continue;
    TrackPoint p;
    p.time = r.Time == 0 ? kNaN : r.Time;
    p.latitude = r.Latitude;
    p.longitude = r.Longitude;
    p.world = ToWorld(r.Latitude, r.Longitude);
    p.speedKmh = static_cast<float>(r.Speed);
    p.heightM = static_cast<float>(r.Height);
    const bool binary = r.TrackNumber > 0;
    if (!binary && r.Hdop != kAbsent16) p.hdop = static_cast<float>(r.Hdop / 100.0);
    if (r.SatsUsed != static_cast<int16_t>(kAbsent16)) p.satsUsed = r.SatsUsed;
    p.valid = r.Valid;
    p.record = static_cast<uint32_t>(i);
    p.waypoint = r.Rcr != kAbsent16 && (r.Rcr & (kRcrButton | kRcrHoluxWaypoint)) != 0;
    if (binary) m.binaryTracks = true;
    m.points.push_back(p);
    sessionStart.push_back(r.SessionStart);
    trackNumbers.push_back(r.TrackNumber);
  }

  const double gapDays =
      std::max(kMinTrackGapSeconds, kTrackGapIntervals * MedianStepSeconds(m.points)) /
      kSecondsPerDay;
  std::map<int32_t, size_t> dayCounts;
  for (size_t i = 0; i < m.points.size(); ++i) {
    TrackPoint& p = m.points[i];
    bool starts = i == 0;
    if (i > 0) {
      const TrackPoint& prev = m.points[i - 1];
      if (m.binaryTracks) {
        starts = trackNumbers[i] != trackNumbers[i - 1];
      } else {
        starts = sessionStart[i];
        const double step = p.time - prev.time;
        if (step < 0 || step > gapDays) starts = true;  // NaN compares false: no split
      }
    }
    if (starts) m.tracks.push_back({i, 0, kNaN, kNaN});
    TrackPart& t = m.tracks.back();
    ++t.count;
    if (!std::isnan(p.time)) {
      if (std::isnan(t.startUtc)) t.startUtc = p.time;
      t.endUtc = p.time;
      ++dayCounts[static_cast<int32_t>(std::floor(p.time + options.utcOffsetDays))];
    }
    p.track = static_cast<uint16_t>(std::min<size_t>(m.tracks.size() - 1, UINT16_MAX));
    m.bounds.Add(p.world);
    if (!std::isnan(p.speedKmh)) m.maxSpeedKmh = std::max(m.maxSpeedKmh, p.speedKmh);
    if (p.waypoint) m.waypoints.push_back(i);
  }
  for (const auto& [day, count] : dayCounts) m.days.push_back({day, count});
  m.utcOffsetDays = options.utcOffsetDays;
  m.storeRecords = n;
  for (TrackPoint& p : m.points) {
    if (std::isnan(p.time)) continue;
    const int32_t day = static_cast<int32_t>(std::floor(p.time + options.utcOffsetDays));
    const auto it = std::lower_bound(m.days.begin(), m.days.end(), day,
                                     [](const TrackDay& d, int32_t v) { return d.dayNumber < v; });
    p.day = static_cast<uint16_t>(it - m.days.begin());
  }
  return m;
}

TrackLevels::TrackLevels(const TrackModel& model) {
  const std::vector<TrackPoint>& pts = model.points;
  std::vector<uint32_t>& finest = levels_.back();
  finest.resize(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) finest[i] = static_cast<uint32_t>(i);
  // Each coarser level thins the next finer one: half a pixel at that level's zoom.
  for (int level = kLevels - 2; level >= 0; --level) {
    const std::vector<uint32_t>& finer = levels_[static_cast<size_t>(level + 1)];
    std::vector<uint32_t>& out = levels_[static_cast<size_t>(level)];
    const double tolerance = 0.5 / (kTilePixels * std::exp2(level));
    const double tol2 = tolerance * tolerance;
    WorldPoint last{};
    for (size_t k = 0; k < finer.size(); ++k) {
      const TrackPoint& p = pts[finer[k]];
      const bool first = k == 0 || pts[finer[k - 1]].track != p.track;
      const bool end = k + 1 == finer.size() || pts[finer[k + 1]].track != p.track;
      const double dx = p.world.x - last.x, dy = p.world.y - last.y;
      if (first || end || dx * dx + dy * dy >= tol2) {
        out.push_back(finer[k]);
        last = p.world;
      }
    }
  }
}

const std::vector<uint32_t>& TrackLevels::ForZoom(double zoom) const {
  const int level = std::clamp(static_cast<int>(std::ceil(zoom)), 0, kLevels - 1);
  return levels_[static_cast<size_t>(level)];
}

long NearestPoint(const TrackModel& model, const TrackLevels& levels, const Viewport& view,
                  double sx, double sy, double maxPixels) {
  long best = -1;
  double bestD2 = maxPixels * maxPixels;
  for (uint32_t i : levels.ForZoom(view.Zoom())) {
    const TrackPoint& p = model.points[i];
    const double dx = view.ScreenX(p.world.x) - sx, dy = view.ScreenY(p.world.y) - sy;
    const double d2 = dx * dx + dy * dy;
    if (d2 <= bestD2) {
      bestD2 = d2;
      best = static_cast<long>(i);
    }
  }
  return best;
}

bool TrackSelection::Any() const {
  auto excludes = [](const std::vector<bool>& flags) {
    return std::find(flags.begin(), flags.end(), false) != flags.end();
  };
  return !std::isnan(fromUtc) || !std::isnan(toUtc) || excludes(tracks) || excludes(days);
}

bool TrackSelection::Selects(const TrackPoint& p) const {
  if (!std::isnan(fromUtc) && !(p.time >= fromUtc)) return false;
  if (!std::isnan(toUtc) && !(p.time <= toUtc)) return false;
  if (!tracks.empty() && (p.track >= tracks.size() || !tracks[p.track])) return false;
  if (!days.empty()) {
    if (std::isnan(p.time) || p.day >= days.size() || !days[p.day]) return false;
  }
  return true;
}

std::vector<uint32_t> SelectedRecords(const TrackModel& model, const TrackSelection& selection) {
  std::vector<uint32_t> out;
  for (const TrackPoint& p : model.points)
    if (selection.Selects(p)) out.push_back(p.record);
  return out;
}

std::vector<bool> ChosenRecords(const TrackModel& model, const TrackSelection& selection,
                                const RecordStore& store) {
  if (!selection.Any() || store.Count() != model.storeRecords) return {};
  const RecordList recs = store.Records();
  const size_t n = recs.size();
  const size_t start = store.NewestIndex() < n ? store.NewestIndex() : 0;
  std::vector<bool> chosen(n, false);
  size_t next = 0;  // the next model point in log order
  uint16_t track = 0;
  bool previous = false;  // the decision for the fix before
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (start + k) % n;
    const LogRecord& r = recs[i];
    if (!IsFix(r)) {
      chosen[i] = previous;
      continue;
    }
    if (next < model.points.size() && model.points[next].record == i) {
      const TrackPoint& p = model.points[next++];
      track = p.track;
      previous = selection.Selects(p);
    } else if (r.Time != 0 && !std::isnan(r.Time)) {
      TrackPoint p;
      p.time = r.Time;
      p.track = track;
      // Its day among the model's days; a day without any point is no ticked day.
      const int32_t day = static_cast<int32_t>(std::floor(r.Time + model.utcOffsetDays));
      const auto it =
          std::lower_bound(model.days.begin(), model.days.end(), day,
                           [](const TrackDay& d, int32_t v) { return d.dayNumber < v; });
      const bool known = it != model.days.end() && it->dayNumber == day;
      p.day = static_cast<uint16_t>(known ? it - model.days.begin() : model.days.size());
      previous = selection.Selects(p) && (known || selection.days.empty());
    }
    chosen[i] = previous;
  }
  return chosen;
}

bool NarrowToPoints(const TrackModel& model, double& fromUtc, double& toUtc) {
  double first = kNaN, last = kNaN;
  for (const TrackPoint& p : model.points) {
    if (!(p.time >= fromUtc && p.time <= toUtc)) continue;
    if (std::isnan(first) || p.time < first) first = p.time;
    if (std::isnan(last) || p.time > last) last = p.time;
  }
  if (std::isnan(first)) return false;
  fromUtc = first;
  toUtc = last;
  return true;
}

bool TimeSpan(const TrackModel& model, double& fromUtc, double& toUtc) {
  fromUtc = kNaN;
  toUtc = kNaN;
  for (const TrackPoint& p : model.points) {
    if (std::isnan(p.time)) continue;
    if (std::isnan(fromUtc) || p.time < fromUtc) fromUtc = p.time;
    if (std::isnan(toUtc) || p.time > toUtc) toUtc = p.time;
  }
  return !std::isnan(fromUtc);
}

ProfileColumns BuildProfile(const TrackModel& model, ProfileValue value, int columns,
                            double fromUtc, double toUtc) {
  ProfileColumns c;
  c.fromUtc = fromUtc;
  c.toUtc = toUtc;
  if (columns <= 0) return c;
  c.low.assign(static_cast<size_t>(columns), kNaNf);
  c.high.assign(static_cast<size_t>(columns), kNaNf);
  const double span = toUtc - fromUtc;
  bool any = false;
  for (const TrackPoint& p : model.points) {
    const float v = value == ProfileValue::Speed ? p.speedKmh : p.heightM;
    if (std::isnan(v) || std::isnan(p.time) || p.time < fromUtc || p.time > toUtc) continue;
    const int col =
        span > 0 ? std::min(columns - 1, static_cast<int>((p.time - fromUtc) / span * columns)) : 0;
    float& lo = c.low[static_cast<size_t>(col)];
    float& hi = c.high[static_cast<size_t>(col)];
    if (std::isnan(lo) || v < lo) lo = v;
    if (std::isnan(hi) || v > hi) hi = v;
    if (!any || v < c.minValue) c.minValue = v;
    if (!any || v > c.maxValue) c.maxValue = v;
    any = true;
  }
  return c;
}

long PointAtTime(const TrackModel& model, double utc) {
  long best = -1;
  double bestD = 0;
  for (size_t i = 0; i < model.points.size(); ++i) {
    const double t = model.points[i].time;
    if (std::isnan(t)) continue;
    const double d = std::fabs(t - utc);
    if (best < 0 || d < bestD) {
      best = static_cast<long>(i);
      bestD = d;
    }
  }
  return best;
}

}  // namespace quarnel
