/*
 * Builds recent-document entries from an already parsed value tree, checking shape and types by
 * hand. The list reader picks the array or object form separately for each item, so one list may
 * mix both. A failure travels up as an Error in the Result, and the first one ends the walk, so
 * callers get a complete list or none.
 */
#include "common/json/recent_document_entry.h"

#include <fmt/format.h>

#include "common/json/record.h"

namespace lirn::json {

namespace {

constexpr std::string_view kWithTwoElements = "struct RecentDocumentEntry with 2 elements";

Error wrong_length(std::size_t n, std::string_view expected) {
  return Error::data(fmt::format("invalid length {}, expected {}", n, expected));
}

Result<std::string> string_member(const Value& v) {
  if (const std::string* s = v.if_string()) return *s;
  return std::unexpected(
      Error::data(fmt::format("invalid type: {}, expected a string", v.describe())));
}

}  // namespace

// Checks run in reading order, so a bad element is reported before a wrong length: [5] fails on
// the type of 5, ["a"] with length 1, and ["a", "b", "c"] with length 3 only after both strings
// are read.
Result<RecentDocumentEntry> deserialize_recent_document_entry_seq(const Value::Array& elements) {
  const std::size_t n = elements.size();
  if (n == 0) return std::unexpected(wrong_length(0, kWithTwoElements));
  auto path = string_member(elements[0]);
  if (!path) return std::unexpected(std::move(path.error()));
  if (n == 1) return std::unexpected(wrong_length(1, kWithTwoElements));
  auto name = string_member(elements[1]);
  if (!name) return std::unexpected(std::move(name.error()));
  if (n > 2) return std::unexpected(wrong_length(n, "fewer elements in array"));
  return RecentDocumentEntry{std::move(*path), std::move(*name)};
}

Result<RecentDocumentEntry> deserialize_recent_document_entry_map(const Value::Object& object) {
  // Empty optionals mark members not yet met, which keeps a missing path distinct from one that is
  // an empty string.
  std::optional<std::string> path;
  std::optional<std::string> name;
  for (const auto& [key, value] : object) {  // key order
    // Unknown keys are passed over without looking at their values.
    if (key != "path" && key != "name") continue;
    auto text = string_member(value);
    if (!text) return std::unexpected(std::move(text.error()));
    (key == "path" ? path : name) = std::move(*text);
  }
  // path is tested first, so an empty object reports path as missing.
  if (!path) return std::unexpected(Error::data("missing field `path`"));
  if (!name) return std::unexpected(Error::data("missing field `name`"));
  return RecentDocumentEntry{std::move(*path), std::move(*name)};
}

Result<std::vector<RecentDocumentEntry>> deserialize_recent_documents(const Value& value) {
  const Value::Array* items = value.if_array();
  if (!items) {
    return std::unexpected(
        Error::data(fmt::format("invalid type: {}, expected a sequence", value.describe())));
  }
  std::vector<RecentDocumentEntry> entries;
  entries.reserve(items->size());
  for (const Value& item : *items) {
    Result<RecentDocumentEntry> entry;
    if (const Value::Array* a = item.if_array()) {
      entry = deserialize_recent_document_entry_seq(*a);
    } else if (const Value::Object* o = item.if_object()) {
      entry = deserialize_recent_document_entry_map(*o);
    } else {
      return std::unexpected(Error::data(
          fmt::format("invalid type: {}, expected struct RecentDocumentEntry", item.describe())));
    }
    if (!entry) return std::unexpected(std::move(entry.error()));
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace lirn::json
