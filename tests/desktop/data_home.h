#pragma once

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

namespace lirn::test {

// Points XDG_DATA_HOME at one temporary folder for this program (again on
// each call: other tests unset it), so session writes never reach $HOME.
inline const std::filesystem::path& use_test_data_home() {
  static auto* dir = new ScopedTempDir();
  ::setenv("XDG_DATA_HOME", dir->path().c_str(), 1);
  return dir->path();
}

inline std::filesystem::path test_session_file() {
  return use_test_data_home() / "co.corvath.lirn" / "last_session.json";
}

}  // namespace lirn::test
