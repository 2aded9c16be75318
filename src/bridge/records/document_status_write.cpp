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

namespace {

// json_write of a state with `content` in its place; the size the text had
// just before the content's characters.
std::size_t write_document(json::Writer& w, const DocumentState& document,
                           std::string_view content) {
  const DocumentStatus status{document.displayName, document.displayPath, document.kind,
                              FileStatus::ready,    document.hash,        document.mtime};
  const std::span<const json::Member<S>> members(kDocumentMembers);
  w.begin_object();
  json::write_members(w, members.first(kBeforeContent), status);
  w.key("content");
  const std::size_t before_content = w.bytes().size() + 1;  // after the opening quote
  w.string(content);
  json::write_members(w, members.subspan(kBeforeContent), status);
  w.end_object();
  return before_content;
}

}  // namespace

void json_write(json::Writer& w, const DocumentState& document) {
  write_document(w, document, document.content);
}

DocumentJsonFrame document_json_frame(const DocumentState& document) {
  json::Writer w = json::Writer::compact();
  const std::size_t cut = write_document(w, document, {});
  // A compact writer cannot fail on these members (texts and numbers only).
  std::string text = std::move(w).finish().value_or(std::string());
  if (text.size() < cut) return {};
  return DocumentJsonFrame{text.substr(0, cut), text.substr(cut)};
}

std::expected<std::string, std::string> serialize_document_status(const DocumentStatus& status,
                                                                  std::size_t max_bytes) {
  auto text = json::to_response_body(status, max_bytes);
  if (!text) return std::unexpected(text.error().message);
  return std::move(*text);
}

}  // namespace lirn::bridge
