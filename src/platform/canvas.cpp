/*
 * Records drawing calls as DrawOps instead of pixels. Add stamps each op with the current pen,
 * brush and font; Add, Clear and a real Resize each bump the version. Text sizes come from one
 * measurer shared by all canvases, or from an estimate when none is installed. TextOut and LineTo
 * move the pen position that MoveTo sets.
 */
#include "platform/canvas.h"

#include <utility>

namespace quarnel {

namespace {

Canvas::TextMeasurer& Measurer() {
  static Canvas::TextMeasurer measurer;
  return measurer;
}

// The pixel height of a font of `points` at 96 dots per inch, rounded.
int PixelHeight(int points) {
  // +36 is half of 72, so the division rounds: 8 points gives 804/72 = 11 pixels.
  return points <= 0 ? 0 : (points * 96 + 36) / 72;
}

// Characters, not bytes: UTF-8 continuation bytes do not count.
int CodePoints(const std::string& text) {
  int n = 0;
  for (unsigned char ch : text) {
    if ((ch & 0xC0) != 0x80) ++n;
  }
  return n;
}

Size Estimate(const std::string& text, const CanvasFont& font) {
  int h = PixelHeight(font.size);
  // Three characters at 8 points give (3*11*6+5)/10 = 20 pixels wide.
  return {(CodePoints(text) * h * 6 + 5) / 10, h};
}

Size Measure(const std::string& text, const CanvasFont& font) {
  const auto& m = Measurer();
  // An empty measurer falls back to the estimate.
  return m ? m(text, font) : Estimate(text, font);
}

}  // namespace

void Canvas::SetTextMeasurer(TextMeasurer m) {
  Measurer() = std::move(m);
}

void Canvas::Resize(int width, int height) {
  // An unchanged size leaves the version as it is.
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  ++version_;
}

void Canvas::Add(DrawOp op) {
  op.pen = pen;
  op.brush = brush;
  op.font = font;
  ops_.push_back(std::move(op));
  ++version_;
}

void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
  DrawOp op;
  op.kind = DrawOp::Kind::Rectangle;
  // Corners become left, top, width and height.
  op.rect = {x1, y1, x2 - x1, y2 - y1};
  Add(std::move(op));
}

void Canvas::FillRect(const Rect& r) {
  DrawOp op;
  op.kind = DrawOp::Kind::FillRect;
  op.rect = r;
  Add(std::move(op));
}

void Canvas::Ellipse(int x1, int y1, int x2, int y2) {
  DrawOp op;
  op.kind = DrawOp::Kind::Ellipse;
  op.rect = {x1, y1, x2 - x1, y2 - y1};
  Add(std::move(op));
}

void Canvas::LineTo(int x, int y) {
  DrawOp op;
  op.kind = DrawOp::Kind::Line;
  op.from = pos_;
  op.to = {x, y};
  pos_ = {x, y};
  Add(std::move(op));
}

// The text's box is its measured extent; the pen position moves to the end of the text.
void Canvas::TextOut(int x, int y, const std::string& text) {
  Size s = Measure(text, font);
  DrawOp op;
  op.kind = DrawOp::Kind::Text;
  op.rect = {x, y, s.width, s.height};
  op.text = text;
  pos_ = {x + s.width, y};
  Add(std::move(op));
}

int Canvas::TextWidth(const std::string& text) const {
  return Measure(text, font).width;
}

int Canvas::TextHeight(const std::string& text) const {
  return Measure(text, font).height;
}

void Canvas::Clear() {
  // Pen, brush, font and pen position are kept.
  ops_.clear();
  ++version_;
}

}  // namespace quarnel
