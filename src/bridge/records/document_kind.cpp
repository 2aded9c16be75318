/*
 * Maps document kinds and file statuses to their names and back, and derives a path's kind from
 * the shared file-kind table.
 */
#include "bridge/records/document_kind.h"

#include <array>

#include "common/file_kinds.h"
#include "common/json/source.h"

namespace lirn::bridge {
namespace {
// The order must match DocumentKind, because the enum value is the index in both directions: csv
// is 1 and kKindNames[1] is "csv". A new kind has to be added at the same place in both.
constexpr std::array<std::string_view, 4> kKindNames{"markdown", "csv", "json", "jsonl"};
}

std::string_view document_kind_name(DocumentKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::string_view file_status_name(FileStatus status) {
  return status == FileStatus::ready ? "ready" : "deleted";
}

std::optional<DocumentKind> document_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<DocumentKind>(i);
  }
  return std::nullopt;
}

std::expected<DocumentKind, std::string> document_kind_from_string_content(std::string_view text) {
  if (auto kind = document_kind_from_name(text)) return *kind;
  return std::unexpected("unknown variant `" + std::string(text) + "`, expected " +
                         json::expected_one_of(kKindNames));
}

std::optional<DocumentKind> bridge_document_kind_for_path(std::string_view path) {
  const FileKind* entry = file_kind_for_path(path);
  // An entry that is enabled and bridged but has a name outside the four still gives nullopt.
  if (entry == nullptr || !entry->enabled || !entry->bridge) return std::nullopt;
  return document_kind_from_name(entry->kind);
}

}  // namespace lirn::bridge
