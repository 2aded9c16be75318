#pragma once

// The HTTP layer's rejections of bodies and queries the readers refuse, with
// the fixed beginnings clients match on.

#include <expected>
#include <string_view>

#include "bridge/http/message.h"
#include "bridge/http/responses.h"
#include "bridge/records/request_records.h"

namespace lirn::bridge::http {

inline constexpr std::string_view kExpectedJsonText =
    "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kBodyTooLargeText =
    "Failed to buffer the request body: length limit exceeded";

// application/json or application/<x>+json, parameters allowed.
bool is_json_content_type(std::string_view value);

Response body_read_rejection(const BodyReadError& error);
Response query_rejection(const QueryReadError& error);

// Reads a JSON body with one of the request readers; the rejection reply on
// failure.
template <class T, class Reader>
std::expected<T, Response> read_json_body(Reader reader, std::string_view body) {
  auto value = reader(body);
  if (!value) return std::unexpected(body_read_rejection(value.error()));
  return std::move(*value);
}

}  // namespace lirn::bridge::http
