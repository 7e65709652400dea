// The drawing surface of an image control, kept as a display list. The window paints the list
// with its painter; tests inspect it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace quarnel {

// Colours as 0x00BBGGRR, the layout of the window framework's colour values, so that colour
// constants read the same as in the window definitions.
using Color = uint32_t;
inline constexpr Color clBlack = 0x000000;
inline constexpr Color clMaroon = 0x000080;
inline constexpr Color clGreen = 0x008000;
inline constexpr Color clOlive = 0x008080;
inline constexpr Color clNavy = 0x800000;
inline constexpr Color clPurple = 0x800080;
inline constexpr Color clTeal = 0x808000;
inline constexpr Color clGray = 0x808080;
inline constexpr Color clSilver = 0xC0C0C0;
inline constexpr Color clRed = 0x0000FF;
inline constexpr Color clLime = 0x00FF00;
inline constexpr Color clYellow = 0x00FFFF;
inline constexpr Color clBlue = 0xFF0000;
inline constexpr Color clFuchsia = 0xFF00FF;
inline constexpr Color clAqua = 0xFFFF00;
inline constexpr Color clWhite = 0xFFFFFF;
inline constexpr Color clBtnFace = 0xF0F0F0;

// Raster operations of the pen (how a line combines with what is already drawn).
enum class PenMode { Copy, Xor, NotXor, Not, Merge, Mask };
enum class BrushStyle { Solid, Clear };

struct Pen {
  Color color = clBlack;
  int width = 1;
  PenMode mode = PenMode::Copy;
  bool operator==(const Pen&) const = default;
};

struct Brush {
  Color color = clWhite;
  BrushStyle style = BrushStyle::Solid;
  bool operator==(const Brush&) const = default;
};

struct CanvasFont {
  std::string name = "Tahoma";
  int size = 8;  // points
  Color color = clBlack;
  bool bold = false;
  bool operator==(const CanvasFont&) const = default;
};

// One drawing operation with the pen, brush and font in force when it was made.
struct DrawOp {
  enum class Kind { Rectangle, FillRect, Ellipse, Line, Text };
  Kind kind = Kind::Rectangle;
  Rect rect;         // Rectangle, FillRect, Ellipse: the bounding box (right/bottom exclusive)
  Point from;        // Line: start
  Point to;          // Line: end (the end pixel is not drawn, like LineTo)
  std::string text;  // Text: UTF-8, drawn with its top-left at rect.left/rect.top
  Pen pen;
  Brush brush;
  CanvasFont font;
};

class Canvas {
 public:
  // Measures text for a font; the window installs one backed by real font metrics. Without it
  // a fixed estimate is used (60% of the pixel height per character).
  using TextMeasurer = std::function<Size(const std::string& text, const CanvasFont& font)>;
  static void SetTextMeasurer(TextMeasurer m);

  Canvas(int width = 0, int height = 0) : width_(width), height_(height) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  void Resize(int width, int height);

  Pen pen;
  Brush brush;
  CanvasFont font;

  void Rectangle(int x1, int y1, int x2, int y2);
  void FillRect(const Rect& r);
  void Ellipse(int x1, int y1, int x2, int y2);
  void MoveTo(int x, int y) { pos_ = {x, y}; }
  void LineTo(int x, int y);
  void TextOut(int x, int y, const std::string& text);
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;

  // Empties the display list (a fresh picture).
  void Clear();
  const std::vector<DrawOp>& Ops() const { return ops_; }
  // Incremented on every change, so a renderer can tell when to repaint.
  uint64_t Version() const { return version_; }

 private:
  void Add(DrawOp op);
  int width_;
  int height_;
  Point pos_;
  std::vector<DrawOp> ops_;
  uint64_t version_ = 0;
};

}  // namespace quarnel
