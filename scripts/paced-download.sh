# shellcheck shell=bash disable=SC2034  # sets variables for the scripts that source it
# Sourced by scripts/e2e-download, scripts/download-rate, scripts/noisy-download-bench and
# scripts/incremental-download-bench: paced downloads from quarnel-sim by
# `quarnel --headless /A /Q`, checked against the logger's ground truth.
#
# paced_download BUILD_DIR PREFILL COMPARE [FLASH_MIB]
#   Serves a FLASH_MIB (default 2) MiB standard logger holding PREFILL records (logging off) at 115200 baud, paced
#   at the UART's rate, runs the headless program on it with the default 64 KiB blocks, and
#   checks the saved CSV with COMPARE (CSV, ground truth). PD_SIM_OPTS adds quarnel-sim options
#   (faults). Sets:
#     records           records in the saved CSV
#     log_bytes         bytes of log memory the logger holds (up to its write pointer)
#     download_seconds  seconds from the program's first block request to its save
#     program_seconds   the program's whole run, seconds (detection included)
#     cpu_seconds       user + system CPU seconds the program used
#     blocks            blocks requested
#     read_bytes        bytes the program asked the logger for (all requests added up)
#
# The same in pieces, for several downloads from one logger:
#   pd_start_sim BUILD_DIR PREFILL [FLASH_MIB]  serves the logger as above
#   pd_run LABEL [SWITCHES...]  one run of `quarnel --headless /A /Q SWITCHES`, saving into
#                               $pd_tmp/LABEL/ (the stamped monitor in $pd_tmp/LABEL.out); sets
#                               csv (the CSV saved), records and the figures above but log_bytes
#   pd_stop_sim                 stops the logger, which writes its ground truth
#                               $pd_tmp/points.csv; sets log_bytes
# The work folder is $pd_tmp (removed on exit). The program keeps its download images in
# $pd_tmp/cache, never in the user's cache folder, so every paced_download reads the whole log.

pd_start_sim() {
  local build=$1 prefill=$2 flash=${3:-2}
  pd_sim_bin="$PWD/$build/quarnel-sim"
  pd_prog="$PWD/$build/quarnel"
  [[ -x $pd_sim_bin && -x $pd_prog ]] || { echo "paced-download: build $build lacks quarnel or quarnel-sim" >&2; return 1; }
  command -v python3 >/dev/null || { echo "paced-download: python3 is not installed" >&2; return 1; }

  pd_tmp=$(mktemp -d)
  pd_sim=
  trap '[[ -n $pd_sim ]] && kill "$pd_sim" 2>/dev/null; rm -rf "$pd_tmp"' EXIT
  mkdir -p "$pd_tmp/cache"

  # shellcheck disable=SC2086  # PD_SIM_OPTS: extra quarnel-sim options (faults), word-split
  "$pd_sim_bin" --pty "$pd_tmp/link" --flash-mib "$flash" --prefill "$prefill" --no-logging --pace \
    --points-csv "$pd_tmp/points.csv" ${PD_SIM_OPTS:-} >"$pd_tmp/sim.out" 2>"$pd_tmp/sim.err" &
  pd_sim=$!
  for _ in $(seq 100); do
    [[ -s $pd_tmp/sim.out ]] && break
    kill -0 "$pd_sim" 2>/dev/null || { echo "paced-download: quarnel-sim exited: $(cat "$pd_tmp/sim.err")" >&2; return 1; }
    sleep 0.05
  done
  [[ -e $pd_tmp/link ]] || { echo "paced-download: quarnel-sim made no link" >&2; return 1; }
}

pd_run() {
  local label=$1
  shift
  local out="$pd_tmp/$label.out"
  mkdir -p "$pd_tmp/$label"
  printf '[Option]\r\nComPort=%s\r\nComBaud=115200\r\nSaveFolder=%s/\r\nToCSV=1\r\nToNMEA=0\r\n' \
    "$pd_tmp/link" "$pd_tmp/$label" >"$pd_tmp/$label.ini"

  # The program's run with its own CPU use (user and system seconds of the child); every line
  # it prints is stamped with the time it arrived.
  local rc=0 t0 t1
  t0=$(date +%s.%N)
  set +o pipefail
  # stdbuf works by preloading a library; a sanitizer build must then not insist on coming first.
  XDG_CACHE_HOME="$pd_tmp/cache" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    /usr/bin/time -f '%U %S' -o "$pd_tmp/$label.cpu" stdbuf -oL timeout 900 "$pd_prog" --headless /A /Q \
    "$@" "$pd_tmp/$label.ini" 2>&1 | python3 -u -c '
import sys, time
for line in sys.stdin:
    sys.stdout.write(f"{time.time():.3f} {line}")' >"$out"
  rc=${PIPESTATUS[0]}
  set -o pipefail
  t1=$(date +%s.%N)
  ((rc == 0)) || { echo "paced-download: quarnel exited with $rc:" >&2; tail -20 "$out" >&2; return 1; }

  csv=$(find "$pd_tmp/$label" -name '*.csv' | head -1)
  [[ -n $csv ]] || { echo "paced-download: no CSV saved:" >&2; tail -20 "$out" >&2; return 1; }
  records=$(($(grep -c . "$csv") - 1))
  program_seconds=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
  cpu_seconds=$(awk '{printf "%.2f", $1 + $2}' "$pd_tmp/$label.cpu")
  blocks=$(grep -caF "< \$PMTK182,7," "$out" || true)
  # "$PMTK182,7,ADDRESS,SIZE*CC": the sizes (hexadecimal) added up.
  read_bytes=0
  local size
  while IFS=, read -r _ _ _ size; do
    read_bytes=$((read_bytes + 16#${size%%[*$'\r']*}))
  done < <(grep -aF "< \$PMTK182,7," "$out" || true)
  # Block reading: from the first request to the acceptance of the last block.
  download_seconds=$(awk '/< \$PMTK182,7,/ && !first { first = $1 } /Status: Downloaded: / { last = $1 }
    END { printf "%.2f", last - first }' "$out")
}

pd_stop_sim() {
  kill "$pd_sim"
  wait "$pd_sim" 2>/dev/null || true
  pd_sim=
  [[ -s $pd_tmp/points.csv ]] || { echo "paced-download: quarnel-sim wrote no ground truth" >&2; return 1; }
  # The log ends where the last logged record starts (plus that record).
  log_bytes=$(python3 -c 'import csv,sys; r=list(csv.DictReader(open(sys.argv[1]))); print(int(r[-1]["address"],16) if r else 0)' "$pd_tmp/points.csv")
}

paced_download() {
  local build=$1 prefill=$2 compare=$3 flash=${4:-2}
  pd_start_sim "$build" "$prefill" "$flash" || return 1
  pd_run prog || return 1
  pd_stop_sim || return 1
  "$compare" "$csv" "$pd_tmp/points.csv" || { echo "paced-download: the saved CSV differs from the logged records" >&2; return 1; }
}
