// TextSink: where a writer puts the text of a file as it makes it. The writer appends to Text()
// and calls Pour() after each record; with a destination (a file being written) every full
// chunk is handed on and forgotten, so a whole file's text is never held at once. Without a
// destination the text simply grows (the writers' string forms, and the tests).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace quarnel {

class TextSink {
 public:
  // Takes a piece of the text; false when it could not be kept (the file's write failed).
  using Put = std::function<bool(std::string_view)>;
  // Text held before it is handed on.
  static constexpr size_t kChunkBytes = 1 << 16;

  TextSink() = default;
  explicit TextSink(Put put) : put_(std::move(put)) { text_.reserve(kChunkBytes + 4096); }

  std::string& Text() { return text_; }
  // Hands the text on once a chunk of it is held.
  void Pour() {
    if (put_ && text_.size() >= kChunkBytes) Drain();
  }
  // Bytes that need no formatting (a raw image): handed on as they are, without a copy when
  // there is a destination.
  void Write(std::string_view bytes) {
    if (!put_) {
      text_ += bytes;
      return;
    }
    Drain();
    if (ok_ && !bytes.empty()) ok_ = put_(bytes);
  }
  // Hands on the rest; false when any piece could not be kept.
  bool Finish() {
    if (put_) Drain();
    return ok_;
  }
  // Every piece was kept so far: a writer may stop early when not.
  bool Ok() const { return ok_; }
  // The whole text, without a destination.
  std::string Take() { return std::move(text_); }

 private:
  void Drain() {
    if (ok_ && !text_.empty()) ok_ = put_(text_);
    text_.clear();
  }
  Put put_;
  std::string text_;
  bool ok_ = true;
};

}  // namespace quarnel
