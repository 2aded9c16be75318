#pragma once

#include <filesystem>
#include <string>

namespace lirn::test {

// A fresh directory under the system temp folder, removed with its contents
// when the object goes away.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& content);
// Reads the whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace lirn::test
