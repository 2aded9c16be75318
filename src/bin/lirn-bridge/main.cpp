#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bin/lirn-bridge/lib/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto outcome = lirn::bridge::cli::run_cli(args);
  const std::string& text = outcome ? *outcome : outcome.error();
  std::FILE* stream = outcome ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stdout);
  std::fflush(stderr);
  // `serve` may still have server threads running; they end with the process.
  std::_Exit(outcome ? 0 : 1);
}
