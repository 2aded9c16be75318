#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "bridge/records/document_types.h"
#include "common/json/writer.h"

namespace lirn::bridge {

// The document's members, listed once: a state is written as a ready status
// with its content after fileStatus.
void json_write(json::Writer& w, const DocumentStatus& status);
void json_write(json::Writer& w, const DocumentState& document);

// The compact JSON of `document` as json_write writes it, cut where the
// characters of its content go: the text before them, and the text after
// them (from the content's closing quote on). The content itself is not
// read, so a note can be sent between the two in pieces.
struct DocumentJsonFrame {
  std::string before;
  std::string after;
};
DocumentJsonFrame document_json_frame(const DocumentState& document);

// The status reply body: displayName, displayPath, kind, fileStatus, hash
// (or null), mtime (or null). Fails only when the body limit is reached
// ("failed to write whole buffer").
std::expected<std::string, std::string> serialize_document_status(
    const DocumentStatus& status, std::size_t max_bytes = json::Writer::kDefaultBodyLimit);

}  // namespace lirn::bridge
