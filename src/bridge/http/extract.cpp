/*
 * Decides whether a Content-Type names JSON and turns reading errors into plain-text replies: 400
 * for a malformed body or a bad query string, 422 for other body errors.
 */
#include "bridge/http/extract.h"

#include <string>

namespace lirn::bridge::http {

bool is_json_content_type(std::string_view value) {
  // Without a ";" find gives npos, and substr then takes the whole value.
  std::string_view media = value.substr(0, value.find(';'));
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  std::string lower(media);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::string_view kPrefix = "application/";
  if (!lower.starts_with(kPrefix)) return false;
  std::string_view subtype = std::string_view(lower).substr(kPrefix.size());
  if (subtype.find('/') != std::string_view::npos) return false;
  // The size test refuses "application/+json", whose subtype is nothing but the suffix.
  // "Application/Problem+JSON; charset=utf-8" passes, as the parameters are cut off and the
  // letters lowered above.
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

Response body_read_rejection(const BodyReadError& error) {
  if (error.kind == BodyReadError::Kind::malformed) {
    return plain_reply(Status::bad_request,
                       "Failed to parse the request body as JSON: " + error.text);
  }
  return plain_reply(Status::unprocessable_entity,
                     "Failed to deserialize the JSON body into the target type: " + error.text);
}

Response query_rejection(const QueryReadError& error) {
  return plain_reply(Status::bad_request, "Failed to deserialize query string: " + error.text);
}

}  // namespace lirn::bridge::http
