#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lirn::platform {

// Where the directory functions read the user's environment. The default reads
// the process environment and the password database; tests substitute their
// own to reach the cases a real account cannot show (no home at all).
//
// The process form calls getenv(): it is safe from any thread as long as no
// thread changes the environment at the same time.
struct Environment {
  // The value of an environment variable, or no value when it is unset.
  std::function<std::optional<std::string>(const char* name)> variable;
  // The home directory the password database gives the current user.
  std::function<std::optional<std::string>()> account_home;
};

// The process environment. The object lives for the whole program.
const Environment& process_environment();

}  // namespace lirn::platform
