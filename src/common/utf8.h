#pragma once

#include <string>
#include <string_view>

namespace lirn {

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view bytes);

// is_valid_utf8 over bytes given in pieces, a sequence possibly split
// between two of them.
class Utf8Check {
 public:
  // False once the bytes so far cannot begin well-formed UTF-8.
  bool feed(std::string_view piece);
  // True when everything fed is well-formed UTF-8, with no sequence left
  // unfinished.
  bool finish() const { return ok_ && held_.empty(); }

 private:
  std::string held_;  // the start of a sequence the last piece cut
  bool ok_ = true;
};

// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of one Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace lirn
