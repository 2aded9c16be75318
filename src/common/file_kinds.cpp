/*
 * Maps a path to its file kind by extension, using a table parsed from embedded JSON on first use.
 * A lookup takes the extension of the last path component, lower-cases it and scans the kinds in
 * order. Concurrent first callers wait in call_once for a single parse; afterwards the registry is
 * read without a lock.
 */
#include "common/file_kinds.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/file_kinds_reader.h"
#include "common/paths.h"
#include "common/utf8.h"

namespace lirn {
namespace {

std::once_flag g_once;
const FileKindRegistry* g_registry = nullptr;

void parse_embedded_table() {
  auto parsed = parse_file_kind_registry(embedded_file_kinds_json());
  if (!parsed) {
    // The shipped table is checked by a test; reaching this is a broken build.
    std::fprintf(stderr, "[lirn] the embedded file-kind table is expected to be valid: %s\n",
                 parsed.error().c_str());
    std::abort();
  }
  g_registry = new FileKindRegistry(std::move(*parsed));  // lives for the process
}

}  // namespace

std::optional<std::string> file_kind_extension(std::string_view path) {
  const auto name = final_component(path);
  if (!name) return std::nullopt;
  // The last dot counts: "a.tar.gz" gives "gz", ".profile" gives none and "note." gives the empty
  // text.
  const std::size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

const FileKindRegistry& file_kind_registry() {
  std::call_once(g_once, parse_embedded_table);
  return *g_registry;
}

const FileKind* file_kind_for_path(std::string_view path) {
  auto extension = file_kind_extension(path);
  if (!extension || !is_valid_utf8(*extension)) return nullptr;
  for (char& c : *extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const FileKind& entry : file_kind_registry().kinds) {
    for (const std::string& candidate : entry.extensions) {
      // The table's side is not lower-cased, so an extension written there with capitals A to Z
      // would never match.
      if (candidate == *extension) return &entry;
    }
  }
  return nullptr;
}

}  // namespace lirn
