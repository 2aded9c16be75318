#pragma once

// The file-kind table shared with the front end (web/src/shared/fileKinds.json),
// embedded at build time and parsed once on first use.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirn {

struct FileKind {
  std::string kind;
  std::vector<std::string> extensions;
  bool enabled = false;
  bool bridge = false;
  bool showExtension = false;
};

// The parsed table: kinds in file order.
struct FileKindRegistry {
  std::vector<FileKind> kinds;
};

// The extension of the final name component as the table sees it: none for
// no name, "..", no dot or a leading dot only; "" for a trailing dot.
std::optional<std::string> file_kind_extension(std::string_view path);

// The first table entry whose extensions hold the path's ASCII-lower-cased
// extension, or nullptr. Never touches the file system; the entry lives for
// the whole process. Aborts at first use if the embedded table is broken.
const FileKind* file_kind_for_path(std::string_view path);

// The whole table (parsed on first use).
const FileKindRegistry& file_kind_registry();

// The embedded JSON text of the table.
std::string_view embedded_file_kinds_json();

}  // namespace lirn
