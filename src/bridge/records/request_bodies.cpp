/*
 * Parses the bodies of the bridge's write and link requests into records, with error texts that
 * say where the fault lies. Each public function supplies a table of fields, and read_body walks
 * the JSON once, calling the table's readers to fill the record. Table order is the array order,
 * and it also decides which missing field is reported first. The first failure ends the read, and
 * no partly filled record is returned.
 */
#include <fmt/format.h>

#include <span>

#include "bridge/records/request_records.h"
#include "common/json/record.h"

namespace lirn::bridge {
namespace {

// One field of a request body. `required_in_array` is false only for a
// trailing field an array may leave out.
template <class R>
struct BodyField {
  std::string_view name;
  // Used for both forms: an absent object key is an error only when this is true, and an array may
  // stop early only at a field where it is false. Fields that are not required must therefore come
  // last.
  bool required;
  json::Status (*read)(json::Source&, R&);
};

// Errors of kind data become mismatched and all others malformed. A location such as "path" is put
// before the reader's text as "path: ".
BodyReadError body_error(const json::Error& error, std::string_view location = {}) {
  BodyReadError out{error.kind != json::ErrorKind::data ? BodyReadError::Kind::malformed
                                                        : BodyReadError::Kind::mismatched,
                    {}};
  if (!location.empty()) out.text = fmt::format("{}: ", location);
  out.text += error.text();
  return out;
}

// A failure while reading one value takes that value's location, except a
// missing ":" after the key, which is not inside the value.
BodyReadError value_error(const json::Error& error, std::string_view location) {
  // This compares the reader's exact wording, so changing that message in the JSON module would
  // make this error carry a location.
  if (error.message == "expected `:`") return body_error(error);
  return body_error(error, location);
}

// Reads a request body in object or array form straight into the record,
// with every failure located as the bridge reports it.
template <class R>
std::expected<R, BodyReadError> read_body(std::string_view body, std::string_view record,
                                          std::span<const BodyField<R>> fields) {
  json::TextSource s(body);
  R out{};
  auto form = s.begin_record(fmt::format("struct {}", record));
  if (!form) return std::unexpected(body_error(form.error()));

  if (*form == json::Form::array) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto more = s.next_element();
      if (!more) return std::unexpected(body_error(more.error()));
      if (!*more) {
        if (!fields[i].required) break;
        // The array is closed first, so a fault at its end is reported ahead of the length. For
        // RegisterRequest, ["s"] stops at i = 1 and gives "invalid length 1, expected struct
        // RegisterRequest with 3 elements".
        if (auto st = s.end_array(); !st) return std::unexpected(body_error(st.error()));
        return std::unexpected(body_error(
            s.data_error(fmt::format("invalid length {}, expected struct {} with {} element{}", i,
                                     record, fields.size(), fields.size() == 1 ? "" : "s"))));
      }
      if (auto st = fields[i].read(s, out); !st) {
        return std::unexpected(value_error(st.error(), fmt::format("[{}]", i)));
      }
    }
    // The loop asks for no more elements than there are fields, so a longer array is left for
    // end_array to judge.
    if (auto st = s.end_array(); !st) return std::unexpected(body_error(st.error()));
  } else {
    std::vector<bool> seen(fields.size(), false);
    for (;;) {
      auto key = s.next_key();
      if (!key) return std::unexpected(body_error(key.error()));
      if (!*key) break;
      std::size_t index = fields.size();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == **key) index = i;
      }
      // An unknown key is skipped, but its value must still parse. Such keys are not tracked in
      // seen, so they may repeat.
      if (index == fields.size()) {
        if (auto st = s.skip_value(); !st) return std::unexpected(value_error(st.error(), **key));
        continue;
      }
      // Tested before the value is read, so a repeated key is reported even if its second value is
      // also bad.
      if (seen[index]) {
        return std::unexpected(
            body_error(s.data_error(fmt::format("duplicate field `{}`", **key))));
      }
      seen[index] = true;
      if (auto st = fields[index].read(s, out); !st) {
        return std::unexpected(value_error(st.error(), **key));
      }
    }
    if (auto st = s.end_object(); !st) return std::unexpected(body_error(st.error()));
    // Runs only after the object has closed, when every key has been seen. For WriteRequest, {}
    // reports content, the first required row.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].required) {
        return std::unexpected(
            body_error(s.data_error(fmt::format("missing field `{}`", fields[i].name))));
      }
    }
  }
  if (auto st = s.finish(); !st) return std::unexpected(body_error(st.error()));
  return out;
}

// Taking the member pointer as a template argument makes each instantiation a plain function that
// fits BodyField's read pointer.
template <auto Ptr, class R>
json::Status read_into(json::Source& s, R& r) {
  return json::read_value(s, r.*Ptr);
}

}  // namespace

std::expected<RegisterRequest, BodyReadError> read_register_request(std::string_view body) {
  using R = RegisterRequest;
  static const BodyField<R> fields[] = {
      {"registrationSecret", true, read_into<&R::registrationSecret, R>},
      {"path", true, read_into<&R::path, R>},
      {"assetRoot", false, read_into<&R::assetRoot, R>},
  };
  return read_body<R>(body, "RegisterRequest", fields);
}

std::expected<WriteRequest, BodyReadError> read_write_request(std::string_view body) {
  using R = WriteRequest;
  static const BodyField<R> fields[] = {
      {"content", true, read_into<&R::content, R>},
      {"expectedHash", true, read_into<&R::expectedHash, R>},
      {"expectedMtime", true, read_into<&R::expectedMtime, R>},
  };
  return read_body<R>(body, "WriteRequest", fields);
}

std::expected<WikilinkRequest, BodyReadError> read_wikilink_request(std::string_view body) {
  using R = WikilinkRequest;
  // With a single field, an empty array gives "invalid length 0, expected struct WikilinkRequest
  // with 1 element", without the plural.
  static const BodyField<R> fields[] = {{"target", true, read_into<&R::target, R>}};
  return read_body<R>(body, "WikilinkRequest", fields);
}

std::expected<RelativeLinkRequest, BodyReadError> read_relative_link_request(
    std::string_view body) {
  using R = RelativeLinkRequest;
  static const BodyField<R> fields[] = {{"target", true, read_into<&R::target, R>}};
  return read_body<R>(body, "RelativeLinkRequest", fields);
}

}  // namespace lirn::bridge
