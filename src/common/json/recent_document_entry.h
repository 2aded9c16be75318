#pragma once

#include <string>
#include <vector>

#include "common/json/error.h"
#include "common/json/value.h"

namespace lirn::json {

// An element of the `recentDocuments` argument of `update_menu`.
struct RecentDocumentEntry {
  std::string path;
  std::string name;
  friend bool operator==(const RecentDocumentEntry&, const RecentDocumentEntry&) = default;
};

// Array form over the elements of a value-tree array.
Result<RecentDocumentEntry> deserialize_recent_document_entry_seq(const Value::Array& elements);
// Object form over a value-tree object (members walked in key order).
Result<RecentDocumentEntry> deserialize_recent_document_entry_map(const Value::Object& object);
// The whole `recentDocuments` value: an array whose elements are arrays or
// objects; any other element fails the whole list with
// "invalid type: <found>, expected struct RecentDocumentEntry", and a
// non-array value with "invalid type: <found>, expected a sequence".
Result<std::vector<RecentDocumentEntry>> deserialize_recent_documents(const Value& value);

}  // namespace lirn::json
