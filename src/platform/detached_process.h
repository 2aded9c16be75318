#pragma once

// Starting a program the user's session keeps: its own session, standard
// streams on /dev/null, none of our descriptors, and never a zombie.

#include <sys/types.h>

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace lirn::platform {

struct DetachedProgram {
  // argv[0] is the program: a path, or with `search_path` a name looked up on PATH.
  std::vector<std::string> argv;
  bool search_path = false;
  // Set (or replaced) in a copy of this process's environment.
  std::vector<std::pair<std::string, std::string>> environment;
};

// Starts the program and returns at once; its exit status is collected in
// the background whenever it ends. The error is the errno value of the start.
std::expected<pid_t, int> spawn_detached(const DetachedProgram& program);

}  // namespace lirn::platform
