/*
 * Reads whole text files, turning any read or encoding failure into plain message text, and tests
 * whether a path exists.
 */
#include "bridge/setup/text_file.h"

#include <sys/stat.h>

#include "common/read_file.h"
#include "common/utf8.h"

namespace lirn::bridge::setup {

std::expected<std::string, std::string> read_utf8_text(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return std::unexpected(text.error().os_code().message());
  if (!is_valid_utf8(*text))
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*text);
}

bool file_exists(const std::filesystem::path& path) {
  struct stat info {};
  // Any stat failure counts as absent, including a dangling link.
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace lirn::bridge::setup
