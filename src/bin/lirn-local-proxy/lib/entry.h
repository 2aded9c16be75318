#pragma once

#include <span>
#include <string>

namespace lirn::local_proxy {

// The whole program: dispatches on the subcommand in args[0]. Serving never
// returns; every other outcome is the exit code (errors written to stderr).
int run_local_proxy(std::span<const std::string> args);

}  // namespace lirn::local_proxy
