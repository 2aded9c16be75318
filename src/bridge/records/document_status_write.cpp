#include "bridge/records/document_status_write.h"

#include <span>

#include "common/json/record_write.h"

namespace lirn::bridge {

namespace {

using S = DocumentStatus;

constexpr json::Member<S> kDocumentMembers[] = {
    json::write_member<&S::displayName>("displayName"),
    json::write_member<&S::displayPath>("displayPath"),
    json::write_member<&S::kind>("kind"),
    json::write_member<&S::fileStatus>("fileStatus"),
    json::write_member<&S::hash>("hash"),
    json::write_member<&S::mtime>("mtime"),
};
// Where a document's content stands among its members.
constexpr std::size_t kBeforeContent = 4;

}  // namespace

void json_write(json::Writer& w, const DocumentStatus& status) {
  json::write_record(w, kDocumentMembers, status);
}

void json_write(json::Writer& w, const DocumentState& document) {
  const DocumentStatus status{document.displayName, document.displayPath, document.kind,
                              FileStatus::ready,    document.hash,        document.mtime};
  const std::span<const json::Member<S>> members(kDocumentMembers);
  w.begin_object();
  json::write_members(w, members.first(kBeforeContent), status);
  json::field(w, "content", document.content);
  json::write_members(w, members.subspan(kBeforeContent), status);
  w.end_object();
}

std::expected<std::string, std::string> serialize_document_status(const DocumentStatus& status,
                                                                  std::size_t max_bytes) {
  auto text = json::to_response_body(status, max_bytes);
  if (!text) return std::unexpected(text.error().message);
  return std::move(*text);
}

}  // namespace lirn::bridge
