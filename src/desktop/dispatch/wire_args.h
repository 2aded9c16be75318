#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/recent_document_entry.h"
#include "desktop/dispatch/export_request.h"
#include "desktop/window_kind.h"
#include "framework/ipc.h"

namespace lirn::desktop {

// Reads the wire arguments of one call. Every failure is the complete answer
// text: "invalid args `{key}` for command `{command}`: {reason}", where the
// reason is, in order of checks, the bytes-payload text, the missing-key text
// (required arguments only) or the JSON reader's mismatch text. Optional
// arguments read an absent key or null as none. Unread members are ignored.
class WireArgs {
 public:
  explicit WireArgs(const framework::Invocation& call) : call_(call) {}

  template <class T>
  using Read = std::expected<T, std::string>;

  Read<std::string> text(std::string_view key) const;
  Read<std::optional<std::string>> optional_text(std::string_view key) const;
  Read<bool> boolean(std::string_view key) const;
  Read<std::int32_t> i32(std::string_view key) const;
  Read<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  Read<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;
  Read<std::vector<json::RecentDocumentEntry>> recent_documents(std::string_view key) const;
  Read<std::optional<WindowKind>> optional_window_kind(std::string_view key) const;
  // A JSON object whose every value is a string.
  Read<std::optional<std::map<std::string, std::string>>> optional_text_map(
      std::string_view key) const;
  Read<ExportRequest> export_request(std::string_view key) const;

 private:
  const framework::Invocation& call_;
};

}  // namespace lirn::desktop
