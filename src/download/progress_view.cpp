#include "download/progress_view.h"

#include <algorithm>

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

DownloadEvents PanelProgressEvents(Form& main) {
  DownloadEvents e;
  Form* f = &main;
  e.status = [f](const std::string& text) {
    if (Control* label = f->Find("LabelStatus")) label->SetText(text);
  };
  e.sectorProgress = [f](int lines, int perSector) {
    if (Control* bar = f->Find("Image2")) DrawProgressBar(*bar, lines, perSector);
  };
  e.decodeProgress = [f](int32_t decoded, int32_t count) {
    if (Control* bar = f->Find("Image1")) DrawProgressBar(*bar, decoded, count);
    if (count >= decoded) {
      if (Control* bar = f->Find("Image2")) DrawProgressBar(*bar, 0, 0, true);
    }
    const double percent = count > 0 ? decoded * 100.0 / count : 0.0;
    if (Control* label = f->Find("LabelProgress"))
      label->SetText(FormatFloat("%3.1f%%", percent) + " (" + GroupThousands(decoded) + " / " +
                     GroupThousands(count) + ")");
  };
  e.errors = [f](const std::string& text) {
    if (Control* label = f->Find("LabelErr")) label->SetText(text);
  };
  e.clear = [f] {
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
