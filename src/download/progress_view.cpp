#include "download/progress_view.h"

#include <algorithm>
#include <cmath>

#include "common/message_box.h"
#include "platform/locale.h"

namespace quarnel {

void DrawProgressBar(Control& image, int64_t value, int64_t maximum, bool empty) {
  Canvas& c = image.GetCanvas();
  const int width = c.Width() > 0 ? c.Width() : image.Bounds().width;
  const int height = c.Height() > 0 ? c.Height() : image.Bounds().height;
  int filled = 0;
  if (!empty && maximum > 0)
    filled = static_cast<int>(std::min<int64_t>(value * width / maximum + 1, width));
  filled = std::max(filled, 0);
  c.Clear();
  c.pen = Pen{kBarBackColor};
  if (filled > 0) {
    c.brush = Brush{kBarFillColor};
    c.Rectangle(0, 0, filled, height);
  }
  if (filled < width) {
    c.brush = Brush{kBarBackColor};
    c.Rectangle(filled, 0, width, height);
  }
  c.pen = Pen{kBarFrameColor};
  c.brush = Brush{kBarBackColor, BrushStyle::Clear};
  c.Rectangle(0, 0, width, height);
  image.Repainted();
}

std::string TimeLeftText(double seconds) {
  if (seconds < 0) return {};
  if (seconds < 60) return "less than a minute left";
  const auto minutes = static_cast<int64_t>(std::llround(seconds / 60.0));
  if (minutes < 90) return "about " + std::to_string(minutes) + " min left";
  return "about " + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) +
         " min left";
}

namespace {

// What the overall label shows: the share read (by flash address while lines come, else by
// records decoded) and the records decoded of the logger's count.
struct PanelProgress {
  bool reading = false;
  double percent = 0.0;
  int32_t decoded = 0;
  int32_t count = 0;
};

void ShowOverall(Form& f, const PanelProgress& p) {
  if (Control* label = f.Find("LabelProgress"))
    label->SetText(FormatFloat("%3.1f%%", p.percent) + " (" + GroupThousands(p.decoded) + " / " +
                   GroupThousands(p.count) + ")");
}

}  // namespace

DownloadEvents PanelProgressEvents(Form& main) {
  DownloadEvents e;
  Form* f = &main;
  auto progress = std::make_shared<PanelProgress>();
  e.status = [f](const std::string& text) {
    if (Control* label = f->Find("LabelStatus")) label->SetText(text);
  };
  e.sectorProgress = [f](int lines, int perSector) {
    if (Control* bar = f->Find("Image2")) DrawProgressBar(*bar, lines, perSector);
  };
  e.readProgress = [f, progress](uint64_t done, uint64_t total) {
    if (total == 0) return;
    done = std::min(done, total);
    progress->reading = true;
    progress->percent = static_cast<double>(done) * 100.0 / static_cast<double>(total);
    if (Control* bar = f->Find("Image1"))
      DrawProgressBar(*bar, static_cast<int64_t>(done), static_cast<int64_t>(total));
    ShowOverall(*f, *progress);
  };
  e.decodeProgress = [f, progress](int32_t decoded, int32_t count) {
    progress->decoded = decoded;
    progress->count = count;
    if (!progress->reading) {
      // No line progress (a binary-mode download): the share is that of the records.
      progress->percent = count > 0 ? decoded * 100.0 / count : 0.0;
      if (Control* bar = f->Find("Image1")) DrawProgressBar(*bar, decoded, count);
    }
    if (count >= decoded) {
      if (Control* bar = f->Find("Image2")) DrawProgressBar(*bar, 0, 0, true);
    }
    ShowOverall(*f, *progress);
  };
  e.errors = [f](const std::string& text) {
    if (Control* label = f->Find("LabelErr")) label->SetText(text);
  };
  e.clear = [f, progress] {
    *progress = PanelProgress{};
    for (const char* name : {"Image1", "Image2"}) {
      if (Control* bar = f->Find(name)) DrawProgressBar(*bar, 0, 0, true);
    }
    for (const char* name : {"LabelProgress", "LabelET", "LabelStatus", "LabelErr", "LabelMsg"}) {
      if (Control* label = f->Find(name)) label->SetText("");
    }
  };
  return e;
}

}  // namespace quarnel
