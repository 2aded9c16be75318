// The persistent-mode loop shared by the fuzz targets, over the AFL++ runtime
// (afl-compiler-rt.o). One process runs many inputs, each handed over in
// shared memory: forking a sanitized process per input made every execution
// cost tens of milliseconds on a loaded machine.
//
// Coverage comes from g++'s -fsanitize-coverage=trace-pc: each basic block
// calls __sanitizer_cov_trace_pc, which counts the edge from the block before
// in AFL's map. (AFL++'s own g++ plugin does not load into this g++.)
//
// Outside afl-fuzz the program reads one input from standard input and runs
// it once, so that a saved crash replays with `target < crash`.

#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_target.h"

extern "C" {
extern unsigned char* __afl_area_ptr;
extern unsigned int* __afl_fuzz_len;
extern unsigned char* __afl_fuzz_ptr;
int __afl_persistent_loop(unsigned int max_runs);
// Asks the runtime for inputs in shared memory instead of a file.
int __afl_sharedmem_fuzzing = 1;
}

namespace {

// afl-fuzz runs a target in persistent mode only when it finds this marker.
[[gnu::used]] volatile const char* const kPersistentMarker = "##SIG_AFL_PERSISTENT##";

thread_local std::uintptr_t previous_block = 0;

std::string read_standard_input() {
  std::string input;
  char buffer[65536];
  for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) > 0;) {
    input.append(buffer, static_cast<std::size_t>(n));
  }
  return input;
}

}  // namespace

extern "C" [[gnu::no_sanitize_coverage]] void __sanitizer_cov_trace_pc() {
  // The block's address, hashed to the map's 16 bits.
  const std::uintptr_t block =
      (reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) * 0x9E3779B97F4A7C15ull) >> 48;
  ++__afl_area_ptr[block ^ previous_block];
  previous_block = block >> 1;
}

int main() {
  // A fresh process now and then, so that state one input leaves behind
  // cannot pile up without end.
  constexpr unsigned kRunsPerProcess = 10000;
  while (__afl_persistent_loop(kRunsPerProcess) != 0) {
    previous_block = 0;
    if (__afl_fuzz_ptr != nullptr) {
      lirn::fuzz::run_one(
          std::string_view(reinterpret_cast<const char*>(__afl_fuzz_ptr), *__afl_fuzz_len));
    } else {
      lirn::fuzz::run_one(read_standard_input());
    }
  }
  return 0;
}
