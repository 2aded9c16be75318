/*
 * Hands the arguments after the program name to run_local_proxy, whose result is the exit status.
 */
#include <string>
#include <vector>

#include "bin/lirn-local-proxy/lib/entry.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return lirn::local_proxy::run_local_proxy(args);
}
