#pragma once

#include <cstdlib>
#include <string_view>

namespace lirn::fuzz {

// Runs one input through the code under test; aborts where an invariant the
// rest of the system relies on does not hold. Each target defines it.
void run_one(std::string_view input);

// Aborts, which the fuzzer records as a crash, when `holds` is false.
inline void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace lirn::fuzz
