/*
 * Turns the JSON arguments of an IPC call into typed values or a finished error text. A getter
 * hands its key and a small reader to `required` or `optional`; `locate` settles the bytes, absent
 * and null cases, then `read_with` runs the reader and wraps its message. The two helpers differ
 * in whether an absent or null argument can end as an empty optional. i32 and recent_documents
 * work on the located value directly, with the same error wrapping.
 */
#include "desktop/dispatch/wire_args.h"

#include <array>
#include <limits>

#include "common/json/record.h"
#include "common/json/tree_source.h"

namespace lirn::desktop {
namespace {

// Where a wire argument stands before it is read.
enum class Presence { bytes, absent, null, value };

// `value` is null for bytes and absent. Otherwise it points into the call's own arguments, so it
// must not outlive the call.
struct Found {
  Presence presence;
  const json::Value* value = nullptr;
};

Found find(const framework::Invocation& call, std::string_view key) {
  // Tested before `args` is looked at, so a bytes call is not reported as a missing key.
  if (call.is_bytes()) return {Presence::bytes};
  // A call that carries no arguments at all is treated like one that lacks this key.
  const json::Value* value = call.args ? call.args->find(key) : nullptr;
  if (value == nullptr) return {Presence::absent};
  if (value->is_null()) return {Presence::null, value};
  return {Presence::value, value};
}

// Adds the prefix that callers return unchanged, so a reason must pass through here once; wrapping
// a finished text again would repeat the prefix.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

// Looks the key up and fails with the bytes or missing-key reason; an
// optional argument answers nullptr for absent or null.
std::expected<const json::Value*, std::string> locate(const framework::Invocation& call,
                                                      std::string_view key, bool optional) {
  auto found = find(call, key);
  const auto& command = call.command;
  switch (found.presence) {
    case Presence::bytes:
      return std::unexpected(invalid_args(key, command,
                                          "command " + command + " expected a value for key " +
                                              std::string(key) +
                                              " but the IPC call used a bytes payload"));
    case Presence::absent:
      // A null pointer inside a successful result means "no value", which is distinct from the
      // error case.
      if (optional) return nullptr;
      return std::unexpected(invalid_args(
          key, command, "command " + command + " missing required key " + std::string(key)));
    case Presence::null:
      // A required null goes on as an ordinary value, so the reader reports a type mismatch rather
      // than a missing key.
      if (optional) return nullptr;
      break;
    case Presence::value:
      break;
  }
  return found.value;
}

// Reads one argument with a source-based reader, wrapping its error text.
template <class T, class Reader>
std::expected<T, std::string> read_with(const framework::Invocation& call, std::string_view key,
                                        const json::Value& value, Reader reader) {
  json::TreeSource source(value);
  auto read = reader(source);
  if (!read) return std::unexpected(invalid_args(key, call.command, read.error().text()));
  // The explicit conversion allows a reader whose result type differs from T. Such a reader must
  // keep the number within T's range itself, because nothing is checked here.
  return T(std::move(*read));
}

// `locate` yields a null pointer only when its last argument is true, so the double dereference
// below always has a value to reach.
template <class T, class Reader>
std::expected<T, std::string> required(const framework::Invocation& call, std::string_view key,
                                       Reader reader) {
  auto value = locate(call, key, false);
  if (!value) return std::unexpected(std::move(value).error());
  return read_with<T>(call, key, **value, reader);
}

template <class T, class Reader>
std::expected<std::optional<T>, std::string> optional(const framework::Invocation& call,
                                                      std::string_view key, Reader reader) {
  auto value = locate(call, key, true);
  if (!value) return std::unexpected(std::move(value).error());
  // Must come before the dereference below: absent and null both arrive here as a null pointer and
  // become an empty optional.
  if (*value == nullptr) return std::optional<T>();
  auto read = read_with<T>(call, key, **value, reader);
  if (!read) return std::unexpected(std::move(read).error());
  return std::optional<T>(std::move(*read));
}

// The position in this list is cast straight to WindowKind, so the order must match the enum:
// "document" gives index 1. A new kind has to be added in both places.
constexpr std::array<std::string_view, 3> kWindowKinds{"workspace", "document", "picker"};

}  // namespace

WireArgs::Read<std::string> WireArgs::text(std::string_view key) const {
  return required<std::string>(call_, key, [](json::Source& s) { return s.read_string(); });
}

WireArgs::Read<std::optional<std::string>> WireArgs::optional_text(std::string_view key) const {
  return optional<std::string>(call_, key, [](json::Source& s) { return s.read_string(); });
}

WireArgs::Read<bool> WireArgs::boolean(std::string_view key) const {
  return required<bool>(call_, key, [](json::Source& s) { return s.read_bool(); });
}

// Separates a wrong type from a number out of range. 2147483647 is accepted; 2147483648 passes the
// unsigned test but exceeds kMax, so it falls through to "invalid value"; a string is neither kind
// of integer and gets "invalid type".
WireArgs::Read<std::int32_t> WireArgs::i32(std::string_view key) const {
  auto value = locate(call_, key, false);
  if (!value) return std::unexpected(std::move(value).error());
  const json::Value& v = **value;
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (const auto* u = v.if_u64()) {
    if (*u <= static_cast<std::uint64_t>(kMax)) return static_cast<std::int32_t>(*u);
  } else if (const auto* i = v.if_i64()) {
    if (*i >= kMin && *i <= kMax) return static_cast<std::int32_t>(*i);
  } else {
    return std::unexpected(
        invalid_args(key, call_.command, "invalid type: " + v.describe() + ", expected i32"));
  }
  return std::unexpected(
      invalid_args(key, call_.command, "invalid value: " + v.describe() + ", expected i32"));
}

WireArgs::Read<std::optional<std::uint64_t>> WireArgs::optional_u64(std::string_view key) const {
  return optional<std::uint64_t>(call_, key, [](json::Source& s) {
    return s.read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64");
  });
}

WireArgs::Read<std::optional<std::uint32_t>> WireArgs::optional_u32(std::string_view key) const {
  return optional<std::uint32_t>(call_, key, [](json::Source& s) {
    // The limit passed here is what keeps the later conversion to 32 bits from cutting a larger
    // number short.
    return s.read_unsigned(std::numeric_limits<std::uint32_t>::max(), "u32");
  });
}

WireArgs::Read<std::optional<WindowKind>> WireArgs::optional_window_kind(
    std::string_view key) const {
  return optional<WindowKind>(call_, key, [](json::Source& s) -> json::Result<WindowKind> {
    auto index = s.read_variant(kWindowKinds);
    // A name outside the list fails here, so the cast below sees only an index the reader has
    // matched.
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<WindowKind>(*index);
  });
}

WireArgs::Read<std::optional<std::map<std::string, std::string>>> WireArgs::optional_text_map(
    std::string_view key) const {
  using Map = std::map<std::string, std::string>;
  return optional<Map>(call_, key, [](json::Source& s) -> json::Result<Map> {
    auto form = s.begin_record("a map of texts");
    if (!form) return std::unexpected(std::move(form).error());
    // The record reader can also report a sequence, which has no names for the loop below to read,
    // so any form but an object is refused.
    if (*form != json::Form::object) {
      return std::unexpected(json::Error::data("invalid type: sequence, expected a map of texts"));
    }
    Map map;
    while (true) {
      auto name = s.next_key();
      if (!name) return std::unexpected(std::move(name).error());
      // An empty name marks the end of the object; it is not a failure, which the line above has
      // already handled.
      if (!*name) break;
      auto value = s.read_string();
      if (!value) return std::unexpected(std::move(value).error());
      // Assignment lets a later entry replace an earlier one of the same name: "a":"1" followed by
      // "a":"2" leaves "2".
      map[std::move(**name)] = std::move(*value);
    }
    if (auto end = s.end_object(); !end) return std::unexpected(std::move(end).error());
    return map;
  });
}

}  // namespace lirn::desktop

namespace lirn::desktop {

WireArgs::Read<std::vector<json::RecentDocumentEntry>> WireArgs::recent_documents(
    std::string_view key) const {
  // Looked up as required, so an absent key fails here, while null is passed on to the list's own
  // deserializer.
  auto value = locate(call_, key, false);
  if (!value) return std::unexpected(std::move(value).error());
  auto read = json::deserialize_recent_documents(**value);
  if (!read) return std::unexpected(invalid_args(key, call_.command, read.error().text()));
  return std::move(*read);
}

WireArgs::Read<ExportRequest> WireArgs::export_request(std::string_view key) const {
  return required<ExportRequest>(call_, key, [](json::Source& s) -> json::Result<ExportRequest> {
    ExportRequest request;
    // The fields are filled in place. On failure the partly filled request is dropped and only the
    // error leaves.
    if (auto read = json::read_value(s, request); !read)
      return std::unexpected(std::move(read).error());
    return request;
  });
}

}  // namespace lirn::desktop
