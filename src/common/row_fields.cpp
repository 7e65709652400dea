#include "common/row_fields.h"

#include <algorithm>
#include <cstddef>

namespace quarnel {
namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::string_view TrimFieldBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

RowFields SplitRowFields(std::string_view text) {
  RowFields out;
  size_t pos = 0;
  int n = 0;
  bool more = true;  // a field starts at pos (there is always a first one, maybe empty)
  while (more && n < kRowFields) {
    size_t p = pos;
    while (p < text.size() && IsBlank(text[p])) ++p;
    std::string field;
    size_t end;  // where the field's text ends: the separating "," or the end of the text
    if (p < text.size() && text[p] == '"') {
      const size_t close = text.find('"', p + 1);
      if (close == std::string_view::npos) {
        // An unclosed quote runs to the end of the text.
        field = text.substr(p + 1);
        end = text.size();
      } else {
        field = text.substr(p + 1, close - p - 1);
        end = std::min(text.find(',', close + 1), text.size());
        field += text.substr(close + 1, end - close - 1);
      }
    } else {
      end = std::min(text.find(',', p), text.size());
      field = text.substr(p, end - p);
    }
    out[static_cast<size_t>(n++)] = std::string(TrimFieldBlanks(field));
    more = end < text.size();
    pos = end + 1;
  }
  return out;
}

}  // namespace quarnel
