#include "bridge/records/document_status_write.h"

#include "common/json/field.h"

namespace lirn::bridge {

std::expected<std::string, std::string> serialize_document_status(const DocumentStatus& status,
                                                                  std::size_t max_bytes) {
  json::Writer w = json::Writer::response_body(max_bytes);
  w.begin_object();
  json::field(w, "displayName", status.displayName);
  json::field(w, "displayPath", status.displayPath);
  json::field(w, "kind", status.kind);
  json::field(w, "fileStatus", status.fileStatus);
  json::field(w, "hash", status.hash);
  json::field(w, "mtime", status.mtime);
  w.end_object();
  auto text = std::move(w).finish();
  if (!text) return std::unexpected(text.error().message);
  return std::move(*text);
}

}  // namespace lirn::bridge
