#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/enum_texts.h"

namespace lirn::bridge {

enum class DocumentKind { markdown, csv, json, jsonl };
enum class FileStatus { ready, deleted };

constexpr std::array<json::EnumText<DocumentKind>, 4> json_enum_texts(DocumentKind) {
  return {{
      {"markdown", DocumentKind::markdown},
      {"csv", DocumentKind::csv},
      {"json", DocumentKind::json},
      {"jsonl", DocumentKind::jsonl},
  }};
}
constexpr std::array<json::EnumText<FileStatus>, 2> json_enum_texts(FileStatus) {
  return {{{"ready", FileStatus::ready}, {"deleted", FileStatus::deleted}}};
}

std::string_view document_kind_name(DocumentKind kind);
std::string_view file_status_name(FileStatus status);

// Exact, case-sensitive match of the four kind names.
std::optional<DocumentKind> document_kind_from_name(std::string_view name);

// The strict reading of a kind text already read from JSON: an exact name, or
// "unknown variant `x`, expected one of `markdown`, `csv`, `json`, `jsonl`".
std::expected<DocumentKind, std::string> document_kind_from_string_content(std::string_view text);

// The bridge kind of a path: its file-kind entry must be enabled and bridged
// and named like one of the four kinds; none means unsupported.
std::optional<DocumentKind> bridge_document_kind_for_path(std::string_view path);

}  // namespace lirn::bridge
