/*
 * Gives fuzz targets a folder made on first use and refillable in-memory files, aborting when
 * either cannot be set up or filled.
 */
#include "support/scratch.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace lirn::fuzz {
namespace {

struct ScratchFolder {
  std::filesystem::path path;

  ScratchFolder() {
    std::filesystem::path base = "/dev/shm";
    if (::access(base.c_str(), W_OK) != 0) base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "lirn-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~ScratchFolder() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::filesystem::path& scratch_folder() {
  static const ScratchFolder folder;
  return folder.path;
}

MemoryFile::MemoryFile() : fd_(::memfd_create("lirn-fuzz", MFD_CLOEXEC)) {
  if (fd_ < 0) std::abort();
  // Resolves only within this process, while fd_ stays open.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { ::close(fd_); }

void MemoryFile::set(std::string_view bytes) {
  // Otherwise a shorter input would keep the previous one's tail.
  if (::ftruncate(fd_, 0) != 0) std::abort();
  std::size_t done = 0;
  // A write may be partial: after 4096 of 10000 bytes, the next starts at offset 4096.
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace lirn::fuzz
