// Writing a full 16 MiB log: the RecordStore decoded from the virtual logger's full flash, written
// as CSV (default options) and as NMEA (fixed geoid height), with the standard record content and
// with every field. Reports fix records per second and the text written per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "export/csv_writer.h"
#include "export/export_options.h"
#include "export/nmea_writer.h"
#include "flash_image.h"

namespace {

using namespace quarnel;

struct DecodedLog {
  uint32_t mask = 0;
  int32_t fixes = 0;
  RecordStore store;
};

const DecodedLog& Log(uint32_t mask) {
  auto make = [](uint32_t m) {
    DecodedLog log;
    const bench::FlashImage image = bench::MakeFullImage(m);
    bench::DecodeImage(image.bytes, image, log.store);
    log.mask = m;
    for (const LogRecord& r : log.store.Records())
      if (r.Kind == kKindFix || r.Kind == kKindFixWithSats) ++log.fixes;
    return log;
  };
  if (mask == bench::kStandardMask) {
    static const DecodedLog standard = make(mask);
    return standard;
  }
  static const DecodedLog all = make(bench::kAllFieldsMask);
  return all;
}

void Report(benchmark::State& state, const DecodedLog& log, size_t textBytes) {
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["fixes"] = log.fixes;
  state.counters["records/s"] =
      benchmark::Counter(log.fixes * iterations, benchmark::Counter::kIsRate);
  state.counters["MB out/s"] = benchmark::Counter(static_cast<double>(textBytes) * iterations / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void WriteCsvOfFullLog(benchmark::State& state, uint32_t mask) {
  const DecodedLog& log = Log(mask);
  const ExportOptions options;
  CsvModel model;
  model.name = "Virtual logger";
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = WriteCsv(log.store, options, model, static_cast<int32_t>(log.mask));
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  Report(state, log, bytes);
}

void WriteNmeaOfFullLog(benchmark::State& state, uint32_t mask) {
  const DecodedLog& log = Log(mask);
  NmeaOptions options;
  options.fixedGeoidText = "36.7";
  size_t bytes = 0;
  for (auto _ : state) {
    int outOfRange = 0;
    const std::string text =
        WriteNmea(log.store, options, static_cast<int32_t>(log.mask), {}, outOfRange);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  Report(state, log, bytes);
}

BENCHMARK_CAPTURE(WriteCsvOfFullLog, standard_mask, bench::kStandardMask)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteCsvOfFullLog, all_fields_mask, bench::kAllFieldsMask)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteNmeaOfFullLog, standard_mask, bench::kStandardMask)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteNmeaOfFullLog, all_fields_mask, bench::kAllFieldsMask)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
