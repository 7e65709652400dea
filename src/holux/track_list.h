// Track information and point records of binary-mode loggers: decoding one track entry and one
// point record with the model's layout, the 1024-week move, the track count text of the log
// panel and the texts of the track selection rows. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/log_record.h"
#include "holux/record_layout.h"

namespace quarnel {

struct TrackEntry {
  double start = 0;       // UTC date-time; 0 when the field does not decode
  int32_t duration = 0;   // seconds
  int32_t reference = 0;  // identifies the track in the point request
  int32_t points = 0;     // point records of the track
};
using TrackList = std::vector<TrackEntry>;

// The 1024-week move: a date-time of at least 25569 (1970-01-01) is moved forward by 7168 days
// as long as `reference` lies more than 7168 days after it, when `eowFix` is on. `moved` is set
// when it moved.
double MoveWeekRollover(double dateTime, double reference, bool eowFix, bool& moved);

// One track entry (entry size bytes). Each field rounded to an integer (start kept as a
// date-time), 0 when it does not decode.
TrackEntry DecodeTrackEntry(std::string_view entry, const RecordLayout& layout, double reference,
                            bool eowFix, bool& moved);

// One point record in the binary-mode form of LogRecord: Kind 0, Valid 0, Rcr 0 (bit value 8 when
// the status field ANDed with `statusMask` is not 0), TrackNumber, the auxiliary columns; absent
// or undecodable values NaN.
LogRecord DecodePointRecord(std::string_view record, const RecordLayout& layout, int32_t statusMask,
                            uint16_t trackNumber, double reference, bool eowFix, bool& moved);

// True when a decoded point goes into the record store (|latitude| <= 90, |longitude| <= 180).
bool PointStorable(const LogRecord& r);

// LabelLogCount: the points of all tracks, " (", the allocated points (each track rounded up to a
// multiple of 256) as a share of the capacity "%3.1f", "%)"; "Over " in front when `over`.
std::string TrackCountText(const TrackList& tracks, int32_t capacity, bool over);
int64_t TrackPoints(const TrackList& tracks);

// Track selection row texts: start "yyyy/mm/dd hh:nn:ss" (UTC, or plus `localOffsetDays`), the
// duration ("d hh:nn:ss" from one day on, else "hh:nn:ss").
std::string TrackStartText(double start, bool utc, double localOffsetDays);
std::string TrackDurationText(int32_t seconds);

}  // namespace quarnel
