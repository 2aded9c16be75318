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

// The status reply body: displayName, displayPath, kind, fileStatus, hash
// (or null), mtime (or null). Fails only when the body limit is reached
// ("failed to write whole buffer").
std::expected<std::string, std::string> serialize_document_status(
    const DocumentStatus& status, std::size_t max_bytes = json::Writer::kDefaultBodyLimit);

}  // namespace lirn::bridge
