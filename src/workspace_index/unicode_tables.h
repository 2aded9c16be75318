#pragma once

#include <cstddef>
#include <cstdint>

namespace lirn::workspace_index::tables {

// Code points first..last (every `stride`-th) lower-case to themselves plus `delta`.
struct LowerRun {
  char32_t first;
  char32_t last;
  int stride;
  int delta;
};

// A code point whose lower case is several code points.
struct LowerMulti {
  char32_t code;
  char32_t lower[3];
  int count;
};

struct CodeRange {
  char32_t first;
  char32_t last;
};

extern const LowerRun kLowerRuns[];
extern const std::size_t kLowerRunCount;
extern const LowerMulti kLowerMulti[];
extern const std::size_t kLowerMultiCount;
extern const CodeRange kCased[];
extern const std::size_t kCasedCount;
extern const CodeRange kCaseIgnorable[];
extern const std::size_t kCaseIgnorableCount;

}  // namespace lirn::workspace_index::tables
