#pragma once

// What the fuzz targets need of the file system: a scratch folder for the
// targets that serve real files, and an in-memory file that the readers
// which take a path can open.

#include <filesystem>
#include <string>
#include <string_view>

namespace lirn::fuzz {

// A fresh folder, on tmpfs where there is one (a write then costs no disk),
// removed with its contents when the process ends normally.
const std::filesystem::path& scratch_folder();

// A regular file that lives in memory, opened by its /proc/self/fd path.
class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the whole content.
  void set(std::string_view bytes);
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace lirn::fuzz
