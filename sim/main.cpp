// quarnel-sim: the virtual logger on a pseudo-terminal. Client programs open the link path like
// the serial port of a real logger.
//
//   quarnel-sim --pty PATH [options]
//
// Prints the terminal's device path on stdout once it is ready and serves until SIGINT or
// SIGTERM, which remove the link. SIGUSR1 writes the flash image (--dump-flash) at once; SIGUSR2
// logs the records of --burst at once and prints "logged N records" on stdout.
// Exit status: 0 after a stop signal, 1 when the terminal or the link cannot be made, 2 for a
// bad command line.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "lib/nmea_stream.h"
#include "lib/pty_link.h"
#include "lib/virtual_logger.h"
#include "platform/poll_event_loop.h"
#include "platform/pty.h"
#include "platform/signal_pipe.h"

namespace {

using quarnel::sim::LoggerOptions;

// Parsed command line: the strings stay empty when their option is not given, and main checks for
// empty to decide whether to dump the flash image or write the CSV; `logger` is handed as a whole
// to the VirtualLogger constructor.
struct Settings {
  std::string linkPath;
  std::string dumpFlash;
  std::string pointsCsv;
  int burstRecords = 0;  // logged at once on SIGUSR2; 0: SIGUSR2 does nothing
  LoggerOptions logger;
};

// Whole decimal number within [lo, hi].
bool ParseInt(const std::string& text, long long lo, long long hi, long long& out, int base = 10) {
  // An empty string is refused explicitly, because strtoll would stop at once with `end` on the
  // terminating NUL and the check below would accept it as 0.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno to ERANGE on overflow but never clears it, so errno is reset first;
  // otherwise an earlier error would reject a good number.
  errno = 0;
  out = std::strtoll(text.c_str(), &end, base);
  // `*end == '\0'` refuses trailing text, so "12ab" fails even though 12 was read. Values outside
  // [lo, hi] are refused after parsing: "70000" with hi 65535 returns false, although `out`
  // already holds 70000.
  return errno == 0 && end && *end == '\0' && out >= lo && out <= hi;
}

// Same pattern for reals, without the errno check; isfinite refuses "inf" and "nan", which strtod
// would otherwise accept. Example: rates use [0, 1], so "0.25" passes and "1.5" fails.
bool ParseDouble(const std::string& text, double lo, double hi, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(out) && out >= lo && out <= hi;
}

// "2024-05-01T12:00:00Z", with optional fraction of a second; "Z" may be left out (UTC).
bool ParseIsoUtc(const std::string& text, int64_t& ms) {
  int y, mo, d, h, mi;
  double s;
  char tail[4] = {0};
  // Returns the number of conversions. 6 means the text ended after the seconds, 7 means something
  // followed; `tail` takes at most 3 characters into its 4-byte buffer.
  const int n =
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%3s", &y, &mo, &d, &h, &mi, &s, tail);
  // With 7 conversions only "Z" is allowed after the seconds, so "+09" or "UTC" is refused.
  if (n < 6 || (n == 7 && std::string(tail) != "Z")) return false;
  if (y < 1980 || y > 2200 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s < 0 ||
      s >= 60)
    return false;
  // Whole seconds go to FromCivil and the fraction is rounded to milliseconds and added. Example:
  // "2024-05-01T12:00:07.25Z" gives whole 7 plus llround(0.25 * 1000) = 250 ms.
  const int whole = static_cast<int>(s);
  ms = quarnel::sim::FromCivil(y, mo, d, h, mi, whole) + std::llround((s - whole) * 1000);
  return true;
}

// One row of the option table, used by both PrintHelp and ParseCommandLine. `arg` is the
// placeholder shown in help and the marker for whether a value is expected; `apply` stores the
// value into Settings.
struct Option {
  const char* name;
  const char* arg;  // nullptr: a flag without a value
  const char* help;
  std::function<bool(Settings&, const std::string&)> apply;  // false: bad value
};

// Stores into `field` only after the range check passes, so on failure the field keeps its
// previous value or its default.
bool IntInto(int& field, const std::string& v, long long lo, long long hi) {
  long long n = 0;
  if (!ParseInt(v, lo, hi, n)) return false;
  field = static_cast<int>(n);
  return true;
}

// Fault rates are shares of events, so any value in [0, 1] is accepted, both ends included.
bool RateInto(double& field, const std::string& v) {
  return ParseDouble(v, 0.0, 1.0, field);
}

// Built once on the first call (function-local static). The order of the rows is the order of the
// help text; lookup is by exact name.
const std::vector<Option>& Options() {
  static const std::vector<Option> options = {
      {"--pty", "PATH", "symbolic link made to the terminal device (required)",
       [](Settings& s, const std::string& v) {
         // The value is stored even when empty, but the empty case returns false, so parsing stops
         // with exit status 2.
         s.linkPath = v;
         return !v.empty();
       }},
      // Model and log.
      {"--model", "CODE",
       "format code: 0 standard MTK logger (default), 1..5 Holux layouts, 6 two-set logger, "
       "7..10 binary-mode logger (block CRC variant 7: 0, 8: 1, 10: 2, 9: 3)",
       [](Settings& s, const std::string& v) { return IntInto(s.logger.formatCode, v, 0, 10); }},
      {"--binary-model", "NAME",
       "binary-mode model (with --model 7..10): DefaultBin, M241Plus (default), M241PlusOld "
       "(firmware Ver1.03), RCV3000Plus",
       [](Settings& s, const std::string& v) {
         // `m` is only used to check the name; the name is stored before the check, and an unknown
         // name fails the command line rather than reaching the logger.
         quarnel::sim::HoluxModel m;
         s.logger.binaryModel = v;
         return quarnel::sim::HoluxModelFromName(v, m);
       }},
      {"--tracks", "LIST",
       "binary-mode logger: comma-separated point counts of the tracks stored at power-on",
       [](Settings& s, const std::string& v) {
         // Clearing first makes a repeated --tracks replace the earlier list instead of extending
         // it.
         s.logger.tracks.clear();
         size_t at = 0;
         // The `<=` lets the last item run to the end of the string. Example "100,250": at=0 gives
         // "100"; at=4, find returns npos clamped to 7, giving "250"; at=8 ends the loop. A
         // trailing comma or an empty value yields an empty item, which IntInto refuses.
         while (at <= v.size()) {
           const size_t comma = std::min(v.find(',', at), v.size());
           int points = 0;
           if (!IntInto(points, v.substr(at, comma - at), 0, 253952)) return false;
           s.logger.tracks.push_back(points);
           at = comma + 1;
         }
         return true;
       }},
      {"--flash-mib", "N", "flash size: 2, 4, 8 or 16 MiB (default 16)",
       [](Settings& s, const std::string& v) {
         // After the 2..16 range check, `n & (n - 1)` is zero only for powers of two, so 2, 4, 8
         // and 16 pass; 6 gives 6 & 5 = 4 and is refused.
         return IntInto(s.logger.flashMiB, v, 2, 16) &&
                (s.logger.flashMiB & (s.logger.flashMiB - 1)) == 0;
       }},
      {"--bitmask", "HEX", "record content bitmask (default: the model's)",
       [](Settings& s, const std::string& v) {
         long long n = 0;
         // An optional "0x"/"0X" prefix is cut off and the rest is read in base 16. The lower
         // bound 1 refuses 0, so the model default (bitmask 0) is chosen only by leaving the
         // option out.
         if (!ParseInt(v.rfind("0x", 0) == 0 || v.rfind("0X", 0) == 0 ? v.substr(2) : v, 1,
                       0xFFFFFFFFLL, n, 16))
           return false;
         s.logger.bitmask = static_cast<uint32_t>(n);
         return true;
       }},
      {"--period", "TENTHS", "auto-log period, tenths of a second; 0 off (default 50)",
       [](Settings& s, const std::string& v) {
         return IntInto(s.logger.periodTenths, v, 0, 1000000);
       }},
      {"--distance", "TENTHS", "auto-log distance, tenths of a metre; 0 off (default 0)",
       [](Settings& s, const std::string& v) {
         return IntInto(s.logger.distanceTenths, v, 0, 1000000);
       }},
      {"--speed", "TENTHS", "auto-log above this speed, tenths of a km/h; 0 off (default 0)",
       [](Settings& s, const std::string& v) {
         return IntInto(s.logger.speedTenths, v, 0, 1000000);
       }},
      {"--overwrite", nullptr, "overwrite the oldest records when the memory is full",
       [](Settings& s, const std::string&) { return s.logger.overwrite = true; }},
      {"--no-logging", nullptr, "logging off at power-on (the log does not grow)",
       [](Settings& s, const std::string&) {
         s.logger.logging = false;
         return true;
       }},
      {"--prefill", "N", "records already in the log at power-on (default 0)",
       [](Settings& s, const std::string& v) {
         return IntInto(s.logger.prefillRecords, v, 0, 10000000);
       }},
      {"--burst", "N", "on SIGUSR2, log N records at once, the track going on (default 0: off)",
       [](Settings& s, const std::string& v) { return IntInto(s.burstRecords, v, 0, 10000000); }},
      {"--failed-sectors", "LIST", "comma-separated sector numbers marked failed",
       [](Settings& s, const std::string& v) {
         // Cleared and parsed like --tracks, with each sector number limited to 0..255.
         s.logger.failedSectors.clear();
         size_t at = 0;
         while (at <= v.size()) {
           const size_t comma = std::min(v.find(',', at), v.size());
           int sector = 0;
           if (!IntInto(sector, v.substr(at, comma - at), 0, 255)) return false;
           s.logger.failedSectors.push_back(sector);
           at = comma + 1;
         }
         return true;
       }},
      // Receiver.
      {"--baud", "N", "UART rate at power-on (default 115200)",
       [](Settings& s, const std::string& v) {
         // IntInto only bounds the number; membership in this list then restricts it to the
         // standard UART rates, so 100000 passes the range but is refused.
         static const int kRates[] = {4800,  9600,   14400,  19200,  38400,
                                      57600, 115200, 230400, 460800, 921600};
         return IntInto(s.logger.baud, v, 0, 921600) &&
                std::find(std::begin(kRates), std::end(kRates), s.logger.baud) != std::end(kRates);
       }},
      {"--fix-period-ms", "N", "fix interval, 100..10000 ms (default 1000)",
       [](Settings& s, const std::string& v) {
         return IntInto(s.logger.fixPeriodMs, v, 100, 10000);
       }},
      {"--start-utc", "ISO", "UTC at power-on, e.g. 2024-05-01T00:00:00Z (default that)",
       [](Settings& s, const std::string& v) { return ParseIsoUtc(v, s.logger.startUtcMs); }},
      {"--lat", "DEG", "latitude the synthetic track runs around (default 35.6586)",
       [](Settings& s, const std::string& v) {
         return ParseDouble(v, -89.0, 89.0, s.logger.latitude);
       }},
      {"--lon", "DEG", "longitude the synthetic track runs around (default 139.7454)",
       [](Settings& s, const std::string& v) {
         return ParseDouble(v, -180.0, 180.0, s.logger.longitude);
       }},
      {"--seed", "N", "track shape and fault dice (default 1)",
       [](Settings& s, const std::string& v) {
         long long n = 0;
         // The range covers the full uint32_t, so the cast keeps every accepted value unchanged.
         if (!ParseInt(v, 0, 0xFFFFFFFFLL, n)) return false;
         s.logger.seed = static_cast<uint32_t>(n);
         return true;
       }},
      {"--gn", nullptr, "multi-system talker: GN sentences, one GSA per system",
       [](Settings& s, const std::string&) { return s.logger.multiTalker = true; }},
      {"--glonass", nullptr, "GLONASS satellites too (implies --gn)",
       [](Settings& s, const std::string&) {
         // The chained assignment turns on the multi-system talker together with the system,
         // because extra systems are used only with multiTalker.
         return s.logger.multiTalker = s.logger.glonass = true;
       }},
      {"--beidou", nullptr, "BeiDou satellites too (implies --gn)",
       [](Settings& s, const std::string&) {
         return s.logger.multiTalker = s.logger.beidou = true;
       }},
      {"--galileo", nullptr, "Galileo satellites too (implies --gn)",
       [](Settings& s, const std::string&) {
         return s.logger.multiTalker = s.logger.galileo = true;
       }},
      {"--gns", nullptr, "GNS sentences",
       [](Settings& s, const std::string&) { return s.logger.gns = true; }},
      {"--epo-segments", "N", "6-hour EPO segments the receiver keeps (default 28)",
       [](Settings& s, const std::string& v) {
         return IntInto(s.logger.epoSegmentLimit, v, 1, 10000);
       }},
      {"--epo-record-bytes", "N", "EPO record length the receiver takes: 60 (default) or 72",
       [](Settings& s, const std::string& v) {
         // The range check leaves 60..72, and the equality test narrows it to the two record
         // lengths.
         return IntInto(s.logger.epoRecordBytes, v, 60, 72) &&
                (s.logger.epoRecordBytes == 60 || s.logger.epoRecordBytes == 72);
       }},
      // Faults.
      {"--checksum-error-rate", "R", "share 0..1 of log data lines with a corrupted digit",
       [](Settings& s, const std::string& v) { return RateInto(s.logger.checksumErrorRate, v); }},
      {"--drop-line-rate", "R", "share 0..1 of log data lines not sent",
       [](Settings& s, const std::string& v) { return RateInto(s.logger.dropLineRate, v); }},
      {"--ack-fail-rate", "R", "share 0..1 of acknowledgements reporting failure",
       [](Settings& s, const std::string& v) { return RateInto(s.logger.ackFailRate, v); }},
      {"--ack-missing-rate", "R", "share 0..1 of acknowledgements not sent",
       [](Settings& s, const std::string& v) { return RateInto(s.logger.ackMissingRate, v); }},
      {"--reply-delay-ms", "N", "delay before each command is handled, ms",
       [](Settings& s, const std::string& v) {
         return IntInto(s.logger.replyDelayMs, v, 0, 600000);
       }},
      {"--garbage-rate", "R", "share 0..1 of NMEA sentences preceded by noise bytes",
       [](Settings& s, const std::string& v) {
         return RateInto(s.logger.garbageBetweenSentences, v);
       }},
      {"--hang-up-after", "N", "hang up after sending N bytes; 0 never",
       [](Settings& s, const std::string& v) {
         long long n = 0;
         // The upper bound is 2^50 bytes, and 0 keeps the fault off.
         if (!ParseInt(v, 0, 1LL << 50, n)) return false;
         s.logger.hangUpAfterBytes = n;
         return true;
       }},
      {"--faults-once", nullptr, "a data line damaged or dropped once comes clean when asked again",
       [](Settings& s, const std::string&) { return s.logger.faultsOnce = true; }},
      {"--bad-line", "ADDR",
       "the data line at this hexadecimal address is damaged every time (may be repeated)",
       [](Settings& s, const std::string& v) {
         long long n = 0;
         // Read in base 16. Unlike the list options, each occurrence appends, so --bad-line can be
         // repeated to add addresses.
         if (!ParseInt(v, 0, 0xFFFFFFFFLL, n, 16)) return false;
         s.logger.badLines.push_back(n);
         return true;
       }},
      {"--run-together", "ADDR",
       "the data line at this hexadecimal address loses its end, the next line its start, and they "
       "arrive as one line whose checksum fits (may be repeated)",
       [](Settings& s, const std::string& v) {
         long long n = 0;
         if (!ParseInt(v, 0, 0xFFFFFFFFLL, n, 16)) return false;
         s.logger.runTogetherLines.push_back(n);
         return true;
       }},
      {"--freeze-after", "N", "fall silent after sending N bytes, the line staying up; 0 never",
       [](Settings& s, const std::string& v) {
         long long n = 0;
         if (!ParseInt(v, 0, 1LL << 50, n)) return false;
         s.logger.freezeAfterBytes = n;
         return true;
       }},
      {"--pace", nullptr, "send no faster than the UART rate (10 bits per byte)",
       [](Settings& s, const std::string&) { return s.logger.paceAtBaud = true; }},
      {"--ignore-baud-change", nullptr, "no answer to \"$PMTK251\", the rate stays",
       [](Settings& s, const std::string&) { return s.logger.ignoreBaudChange = true; }},
      {"--lose-baud-after", "SECONDS",
       "a rate set by \"$PMTK251\" falls back to the power-on rate after SECONDS",
       [](Settings& s, const std::string& v) {
         int seconds = 0;
         if (!IntInto(seconds, v, 1, 86400)) return false;
         // Converted to the milliseconds that baudLossAfterMs uses; the 1-second minimum means
         // this option cannot set the 0 that means "never".
         s.logger.baudLossAfterMs = int64_t{seconds} * 1000;
         return true;
       }},
      {"--refuse-921600", nullptr, "\"$PMTK251,921600\" is refused (flag 2), 460800 the highest",
       [](Settings& s, const std::string&) {
         // Only caps the rate; the logger refuses any "$PMTK251" above maxBaud with flag 2.
         s.logger.maxBaud = 460800;
         return true;
       }},
      {"--clock-1024-behind", nullptr, "receiver dates 1024 weeks behind",
       [](Settings& s, const std::string&) { return s.logger.clockWeeksBehind1024 = true; }},
      {"--epo-ack-limit", "N",
       "EPO data packets acknowledged per upload, then no more (binary mode stays on)",
       [](Settings& s, const std::string& v) {
         return IntInto(s.logger.epoAckLimit, v, 0, 65535);
       }},
      {"--ignore-stop-log", nullptr, "acknowledge stop-log but keep logging",
       [](Settings& s, const std::string&) { return s.logger.ignoreStopLog = true; }},
      {"--block-no-checksum", nullptr, "binary-mode blocks announced without CRC (FFFFFFFF)",
       [](Settings& s, const std::string&) { return s.logger.blockNoChecksum = true; }},
      {"--corrupt-blocks", "N", "binary-mode: the first N blocks sent carry a damaged byte",
       [](Settings& s, const std::string& v) {
         return IntInto(s.logger.corruptBlocks, v, 0, 1000000);
       }},
      {"--corrupt-block-rate", "R", "binary-mode: share 0..1 of blocks sent damaged",
       [](Settings& s, const std::string& v) { return RateInto(s.logger.corruptBlockRate, v); }},
      {"--drop-blocks", "N", "binary-mode: the first N block requests get no block",
       [](Settings& s, const std::string& v) {
         return IntInto(s.logger.dropBlocks, v, 0, 1000000);
       }},
      {"--drop-block-rate", "R", "binary-mode: share 0..1 of block requests not answered",
       [](Settings& s, const std::string& v) { return RateInto(s.logger.dropBlockRate, v); }},
      {"--ignore-transfer-mode", nullptr, "binary-mode: no reply to the transfer-mode request",
       [](Settings& s, const std::string&) { return s.logger.ignoreTransferMode = true; }},
      // Ground truth.
      {"--dump-flash", "FILE", "write the flash image on exit and on SIGUSR1",
       [](Settings& s, const std::string& v) {
         s.dumpFlash = v;
         return !v.empty();
       }},
      {"--points-csv", "FILE",
       "write every logged record (binary-mode: every stored point) as CSV on exit",
       [](Settings& s, const std::string& v) {
         s.pointsCsv = v;
         return !v.empty();
       }},
  };
  return options;
}

void PrintHelp(std::ostream& out) {
  out << "Usage: quarnel-sim --pty PATH [options]\n"
         "A virtual MTK GPS logger on a pseudo-terminal. PATH becomes a symbolic link to the\n"
         "terminal device, whose path is printed on stdout. SIGINT or SIGTERM stop it and remove\n"
         "the link; SIGUSR1 writes the flash image (--dump-flash); SIGUSR2 logs the records of\n"
         "--burst at once.\n\nOptions:\n";
  for (const Option& o : Options()) {
    std::string left = std::string("  ") + o.name + (o.arg ? std::string(" ") + o.arg : "");
    // Pads the name column to 30 characters, always leaving at least two spaces. Example: "  --pty
    // PATH" is 12 characters and is padded to 30, so the help text lines up.
    left.resize(std::max<size_t>(left.size() + 2, 30), ' ');
    out << left << o.help << '\n';
  }
  // --help and -h are not in the table; ParseCommandLine handles them before the lookup.
  out << "  --help                      this text\n";
}

// 0: settings filled; 1: help shown; 2: bad command line (message printed).
int ParseCommandLine(int argc, char** argv, Settings& s) {
  // Options apply in command-line order, so a later option overrides an earlier one, and the first
  // error stops parsing. An earlier bad option wins over a later --help.
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      PrintHelp(std::cout);
      return 1;
    }
    std::string value;
    bool inlineValue = false;
    // Only arguments starting with "--" are split at the first '='. "--pty=" gives an empty inline
    // value, which the --pty handler refuses.
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    const auto& options = Options();
    const auto it = std::find_if(options.begin(), options.end(),
                                 [&](const Option& o) { return name == o.name; });
    if (it == options.end()) {
      std::cerr << "quarnel-sim: unknown option '" << name << "' (see --help)\n";
      return 2;
    }
    // Without an inline value the next argument is taken as the value even if it starts with "--".
    if (it->arg && !inlineValue) {
      if (i + 1 >= argc) {
        std::cerr << "quarnel-sim: " << name << " needs a value " << it->arg << '\n';
        return 2;
      }
      value = argv[++i];
    } else if (!it->arg && inlineValue) {
      std::cerr << "quarnel-sim: " << name << " takes no value\n";
      return 2;
    }
    if (!it->apply(s, value)) {
      std::cerr << "quarnel-sim: bad value '" << value << "' for " << name << " " << it->arg << ": "
                << it->help << '\n';
      return 2;
    }
  }
  // --pty is checked only after all options are read, because it may appear anywhere.
  if (s.linkPath.empty()) {
    std::cerr << "quarnel-sim: --pty PATH is required (see --help)\n";
    return 2;
  }
  return 0;
}

bool WriteFlash(const quarnel::sim::VirtualLogger& logger, const std::string& path) {
  // Truncates any earlier dump, so SIGUSR1 and the write at exit each leave one complete image.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << logger.Flash().Image();
  out.close();
  // Checked after close so that a failure to open, write or flush all show up in the stream state.
  if (!out) std::cerr << "quarnel-sim: cannot write " << path << '\n';
  return static_cast<bool>(out);
}

bool WritePoints(const quarnel::sim::VirtualLogger& logger, const std::string& path) {
  std::ofstream out(path, std::ios::trunc);
  // Binary-mode loggers (format codes 7..10) have a track store, and its points are written; all
  // other models write the records of the flash log.
  if (logger.Holux())
    logger.Holux()->WritePointsCsv(out);
  else
    logger.Flash().WritePointsCsv(out);
  out.close();
  if (!out) std::cerr << "quarnel-sim: cannot write " << path << '\n';
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  // Help (1) exits with 0 and a bad command line with 2.
  if (const int rc = ParseCommandLine(argc, argv, settings); rc != 0) return rc == 1 ? 0 : 2;

  quarnel::SignalPipe signals;
  quarnel::PtyDevice pty;
  std::string error;
  if (!pty.Open(error)) {
    std::cerr << "quarnel-sim: " << error << '\n';
    return 1;
  }
  // The link path is made only after the terminal opened, since it points at the slave device
  // path.
  if (!quarnel::MakeSymlink(settings.linkPath, pty.SlavePath(), error)) {
    std::cerr << "quarnel-sim: " << error << '\n';
    return 1;
  }

  quarnel::PollEventLoop loop;
  quarnel::sim::PtyLink link(loop, pty);
  quarnel::sim::VirtualLogger logger(link, settings.logger);
  // The logger takes the link in its constructor, so the link can learn of the logger only
  // afterwards; Attach connects the two.
  link.Attach(&logger);
  // Signals are read through the pipe inside the event loop, so the dump and the burst run between
  // other loop callbacks. Every signal other than the two user signals ends the loop.
  loop.AddReadWatch(signals.ReadFd(), [&] {
    for (quarnel::ProcessSignal sig : signals.Take()) {
      if (sig == quarnel::ProcessSignal::kUser1) {
        if (!settings.dumpFlash.empty()) WriteFlash(logger, settings.dumpFlash);
      } else if (sig == quarnel::ProcessSignal::kUser2) {
        // With --burst 0 (the default) SIGUSR2 is ignored; otherwise the count printed is what
        // LogBurst returned, which is fewer than asked when a stop-mode memory fills.
        if (settings.burstRecords > 0)
          std::cout << "logged " << logger.LogBurst(settings.burstRecords) << " records"
                    << std::endl;
      } else {
        loop.Quit();
      }
    }
  });
  // Start runs before the path is printed, and std::endl flushes. A client that waits for this
  // line therefore finds the link in place and the logger powered on.
  logger.Start();

  std::cout << pty.SlavePath() << std::endl;
  link.Serve();

  // After serving ends the link is removed first, so clients no longer find it, and then the
  // ground-truth files are written.
  quarnel::RemoveSymlink(settings.linkPath, pty.SlavePath());
  bool ok = true;
  // The write comes before `&& ok`, so both files are attempted even when the first write failed.
  if (!settings.dumpFlash.empty()) ok = WriteFlash(logger, settings.dumpFlash) && ok;
  if (!settings.pointsCsv.empty()) ok = WritePoints(logger, settings.pointsCsv) && ok;
  // A failed write turns the exit status into 1.
  return ok ? 0 : 1;
}
