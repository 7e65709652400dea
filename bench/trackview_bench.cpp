// The track view on a full 16 MiB log (about 500,000 fixes): opening it (the model and the
// simplified line of every zoom level, after decoding) and drawing a 1280 x 800 map frame as
// panning and zooming redraw it: the whole track fitted, zoomed in 4 and 8 levels, and a frame
// after a pan; and a selected time range turned into the save's choice of records. Drawn with
// QPainter into an image on the offscreen platform, as the window does.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <vector>

#include "flash_image.h"
#include "gui/track_render.h"
#include "trackview/track_model.h"

namespace {

using namespace quarnel;

const RecordStore& Decoded() {
  static RecordStore store = [] {
    const bench::FlashImage image = bench::MakeFullImage(bench::kStandardMask);
    RecordStore s;
    bench::DecodeImage(image.bytes, image, s);
    return s;
  }();
  return store;
}

void OpenTrack(benchmark::State& state) {
  const RecordStore& store = Decoded();
  for (auto _ : state) {
    TrackModel model = BuildTrackModel(store);
    TrackLevels levels(model);
    benchmark::DoNotOptimize(levels.Level(0).data());
  }
  state.counters["fixes"] = static_cast<double>(store.Count());
}

// zoomIn: levels above the fitted view; pan: pixels the centre moves between frames.
void DrawFrame(benchmark::State& state) {
  static const TrackModel model = BuildTrackModel(Decoded());
  static const TrackLevels levels(model);
  MapScene scene;
  scene.model = &model;
  scene.levels = &levels;
  scene.view.width = 1280;
  scene.view.height = 800;
  scene.view.Fit(model.bounds, 24);
  scene.view.ZoomAround(640, 400, std::exp2(static_cast<double>(state.range(0))));
  QImage image(1280, 800, QImage::Format_RGB32);
  const double pan = static_cast<double>(state.range(1));
  for (auto _ : state) {
    scene.view.Pan(pan, pan / 2);
    QPainter p(&image);
    DrawMap(p, image.rect(), scene);
  }
  state.counters["points drawn"] = static_cast<double>(levels.ForZoom(scene.view.Zoom()).size());
  state.counters["zoom"] = scene.view.Zoom();
}

// A finished selection handed to the save: a time range over the middle third of the log turned
// into the filter stage's flags for every record.
void ChooseRange(benchmark::State& state) {
  static const TrackModel model = BuildTrackModel(Decoded());
  double from = 0, to = 0;
  TimeSpan(model, from, to);
  TrackSelection selection;
  selection.fromUtc = from + (to - from) / 3;
  selection.toUtc = from + 2 * (to - from) / 3;
  for (auto _ : state) {
    std::vector<bool> chosen = ChosenRecords(model, selection, Decoded());
    benchmark::DoNotOptimize(chosen);
  }
}

BENCHMARK(OpenTrack)->Unit(benchmark::kMillisecond);
BENCHMARK(ChooseRange)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawFrame)
    ->ArgsProduct({{0, 4, 8}, {0, 40}})
    ->ArgNames({"zoomIn", "pan"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
