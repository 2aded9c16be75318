#pragma once

// The machine's load beside a benchmark's figures, and busy loops to run it
// beside (`--stress [N]`: one per core by default).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace lirn::bench {

inline std::string load_average() {
  double load[3] = {};
  if (::getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

// Child processes spinning until it is destroyed.
class BusyLoops {
 public:
  explicit BusyLoops(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        for (;;) asm volatile("" ::: "memory");
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  ~BusyLoops() {
    for (pid_t pid : children_) ::kill(pid, SIGKILL);
    for (pid_t pid : children_) ::waitpid(pid, nullptr, 0);
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;
  std::size_t count() const { return children_.size(); }

 private:
  std::vector<pid_t> children_;
};

// `--stress` alone: one loop per core; `--stress N`: N loops. Removes the
// switch from argv. 0 when absent.
inline unsigned take_stress_switch(int& argc, char** argv) {
  unsigned loops = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "--stress") continue;
    int used = 1;
    loops = std::thread::hardware_concurrency();
    if (i + 1 < argc &&
        std::string(argv[i + 1]).find_first_not_of("0123456789") == std::string::npos) {
      loops = static_cast<unsigned>(std::atoi(argv[i + 1]));
      used = 2;
    }
    for (int k = i; k + used < argc; ++k) argv[k] = argv[k + used];
    argc -= used;
    break;
  }
  return loops;
}

}  // namespace lirn::bench
