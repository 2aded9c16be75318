#pragma once

// The bridge's request bodies and query strings, read before any registry
// call. Readers are pure functions of their input.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/records/document_types.h"

namespace lirn::bridge {

struct RegisterRequest {
  std::string registrationSecret;
  std::string path;
  std::optional<std::string> assetRoot;
};

struct WriteRequest {
  std::string content;
  std::string expectedHash;
  u128 expectedMtime = 0;
};

struct WikilinkRequest {
  std::string target;
};

struct RelativeLinkRequest {
  std::string target;
};

struct HealthQuery {
  std::optional<std::string> nonce;
};

struct AssetQuery {
  std::string path;
};

// Why a body could not be read. `text` is "location: message at line L column
// C" (no location outside one field's value).
struct BodyReadError {
  enum class Kind { malformed, mismatched };
  Kind kind;
  std::string text;
};

struct QueryReadError {
  std::string text;
};

std::expected<RegisterRequest, BodyReadError> read_register_request(std::string_view body);
std::expected<WriteRequest, BodyReadError> read_write_request(std::string_view body);
std::expected<WikilinkRequest, BodyReadError> read_wikilink_request(std::string_view body);
std::expected<RelativeLinkRequest, BodyReadError> read_relative_link_request(std::string_view body);

// `query` is the raw text after the first "?" (empty when none), parsed as
// application/x-www-form-urlencoded.
std::expected<HealthQuery, QueryReadError> read_health_query(std::string_view query);
std::expected<AssetQuery, QueryReadError> read_asset_query(std::string_view query);

}  // namespace lirn::bridge
