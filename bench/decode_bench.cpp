// Decoding a full 16 MiB log: the virtual logger's flash bytes as a download hands them over,
// every sector through the sector header reader and the record decoder, with the standard record
// content and with every field. Reports records per second (fix records and satellite entries as
// stored) and megabytes of flash per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "flash_image.h"

namespace {

using namespace quarnel;

struct DecodeInput {
  bench::FlashImage image;
};

const DecodeInput& Input(uint32_t mask) {
  static DecodeInput standard{bench::MakeFullImage(bench::kStandardMask)};
  static DecodeInput all{bench::MakeFullImage(bench::kAllFieldsMask)};
  return mask == bench::kStandardMask ? standard : all;
}

void DecodeFullImage(benchmark::State& state, uint32_t mask) {
  const DecodeInput& in = Input(mask);
  size_t stored = 0;
  for (auto _ : state) {
    RecordStore store;
    stored = bench::DecodeImage(in.image.bytes, in.image, store);
    benchmark::DoNotOptimize(store.Count());
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["fixes"] = in.image.records;
  state.counters["stored"] = static_cast<double>(stored);
  state.counters["fixes/s"] =
      benchmark::Counter(in.image.records * iterations, benchmark::Counter::kIsRate);
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(stored) * iterations, benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(in.image.bytes.size()) * iterations / 1e6, benchmark::Counter::kIsRate);
}

// The hex form alone, for comparing with decoders that read the binary image.
void HexOfFullImage(benchmark::State& state) {
  const DecodeInput& in = Input(bench::kStandardMask);
  for (auto _ : state) {
    std::string hex = bench::ToHex(in.image.bytes);
    benchmark::DoNotOptimize(hex.data());
  }
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(in.image.bytes.size()) * state.iterations() / 1e6,
                         benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(DecodeFullImage, standard_mask, bench::kStandardMask)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(DecodeFullImage, all_fields_mask, bench::kAllFieldsMask)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(HexOfFullImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
