// AFL++ target for the autostart entry's reading. The first input byte picks
// what the rest is:
//   0  a whole entry file, whose Exec value is then split into arguments;
//   1  an Exec value, split into arguments;
//   2  a program path, written into an entry as the login item writes it and
//      read back, which must give the path and the helper flag again.
// Built and run by scripts/fuzz.

#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/setup/login_item.h"
#include "fuzz_target.h"
#include "support/scratch.h"

namespace {

namespace setup = lirn::bridge::setup;

using lirn::fuzz::require;

void write_and_read(std::string_view program) {
  const auto entry = lirn::fuzz::scratch_folder() / "autostart" / setup::kLoginItemFileName;
  // Each input writes afresh, whatever the one before left.
  std::error_code ec;
  std::filesystem::remove(entry, ec);
  auto written = setup::set_login_item_at(true, {}, entry, std::filesystem::path(program));
  require(written && written->state == lirn::bridge::InstallState::installed);
  const std::string exec = setup::login_item_exec_value(std::filesystem::path(program));
  require(setup::query_login_item(entry) == exec);
  const std::vector<std::string> expected = {std::string(program), "--start-bridge-helper"};
  require(setup::parse_desktop_exec(exec) == expected);
}

}  // namespace

void lirn::fuzz::run_one(std::string_view input) {
  if (input.empty()) return;
  const auto kind = static_cast<unsigned char>(input[0]) % 3;
  input.remove_prefix(1);
  if (kind == 0) {
    static lirn::fuzz::MemoryFile file;
    file.set(input);
    if (auto exec = setup::query_login_item(file.path())) (void)setup::parse_desktop_exec(*exec);
  } else if (kind == 1) {
    (void)setup::parse_desktop_exec(input);
  } else {
    write_and_read(input);
  }
}
