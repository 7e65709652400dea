// The log panel's drawing of a download's progress: the overall bar (Image1) with its label, the
// sector bar (Image2), the status and error labels. Fed by the download engine's events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "download/download_events.h"
#include "platform/form.h"

namespace quarnel {

// Progress bar colours (0x00BBGGRR).
inline constexpr uint32_t kBarFillColor = 16750899;
inline constexpr uint32_t kBarBackColor = 15132390;
inline constexpr uint32_t kBarFrameColor = 12369084;

// Draws a progress bar on an image control: value of maximum filled (value x width / maximum
// + 1 pixels, at most the width), the rest in the background colour, and a frame. A maximum of
// 0 or less, or `empty`, draws the bar with nothing filled.
void DrawProgressBar(Control& image, int64_t value, int64_t maximum, bool empty = false);

// "about 12 min left", "about 1 h 5 min left", "less than a minute left" for a time left in
// seconds; empty for a negative time.
std::string TimeLeftText(double seconds);

// Events that draw on the controls of `main` (the main window's log panel).
DownloadEvents PanelProgressEvents(Form& main);

}  // namespace quarnel
