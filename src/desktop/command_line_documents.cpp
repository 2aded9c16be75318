/*
 * Filters the program's arguments down to documents that can be opened, with the text checks done
 * before the file system is asked.
 */
#include "desktop/command_line_documents.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/file_kinds.h"
#include "common/json/writer.h"
#include "common/utf8.h"

namespace lirn::desktop {

std::vector<std::string> command_line_documents(std::span<const std::string> arguments) {
  std::vector<std::string> documents;
  for (const auto& argument : arguments) {
    // A bare "--" is dropped too, while "-a.md" goes on to the file checks.
    if (argument.size() >= 2 && argument.starts_with("--")) continue;
    // A path the front end cannot receive as text is not a document here.
    if (!is_valid_utf8(argument)) continue;
    struct stat info {};
    if (::stat(argument.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto* kind = file_kind_for_path(argument);
    if (kind == nullptr || !kind->enabled) continue;
    // Compares text, so "a.md" and "./a.md" both stay even though they name one file.
    if (std::ranges::find(documents, argument) != documents.end()) continue;
    documents.push_back(argument);
  }
  return documents;
}

}  // namespace lirn::desktop
