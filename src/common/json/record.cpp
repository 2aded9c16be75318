/*
 * Supplies the non-template part of record reading: the wording for expected structs, the readers
 * for scalar, string and tree values, and some fixed instantiations of next_seq_element. Each
 * reader asks the Source for one value, hands its error on unchanged, and assigns the output only
 * on success. Parsing and range checks are left to the Source; the overload's type chooses which
 * call and which limits apply.
 */
#include "common/json/record.h"

#include <cstdint>

namespace lirn::json {

namespace detail {

std::string struct_expecting(std::string_view record_name) {
  return fmt::format("struct {}", record_name);
}

std::string struct_with_elements(std::string_view record_name, std::size_t count) {
  // Only a count of 1 takes the singular; 0 gives "0 elements".
  return fmt::format("struct {} with {} element{}", record_name, count, count == 1 ? "" : "s");
}

}  // namespace detail

Status read_value(Source& s, std::string& out) {
  auto v = s.read_string();
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

Status read_value(Source& s, bool& out) {
  auto v = s.read_bool();
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

// The limit passed to the source is what makes the narrowing cast lossless: 65535 is accepted,
// 65536 comes back as an error.
Status read_value(Source& s, std::uint16_t& out) {
  auto v = s.read_unsigned(0xFFFF, "u16");
  if (!v) return std::unexpected(std::move(v.error()));
  out = static_cast<std::uint16_t>(*v);
  return {};
}

Status read_value(Source& s, std::uint32_t& out) {
  auto v = s.read_unsigned(0xFFFFFFFFu, "u32");
  if (!v) return std::unexpected(std::move(v.error()));
  out = static_cast<std::uint32_t>(*v);
  return {};
}

Status read_value(Source& s, std::uint64_t& out) {
  auto v = s.read_unsigned(~std::uint64_t{0}, "u64");
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

// Needs its own source call because read_unsigned returns at most 64 bits.
Status read_value(Source& s, unsigned __int128& out) {
  auto v = s.read_u128();
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

Status read_value(Source& s, std::int32_t& out) {
  auto v = s.read_signed(INT32_MIN, INT32_MAX, "i32");
  if (!v) return std::unexpected(std::move(v.error()));
  out = static_cast<std::int32_t>(*v);
  return {};
}

Status read_value(Source& s, std::int64_t& out) {
  auto v = s.read_signed(INT64_MIN, INT64_MAX, "i64");
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

Status read_value(Source& s, double& out) {
  auto v = s.read_f64();
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

Status read_value(Source& s, Value& out) {
  auto v = s.read_any();
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

Result<std::optional<unsigned __int128>> next_seq_element_u128(Source& s) {
  return next_seq_element<unsigned __int128>(s);
}

// Two layers of optional keep two cases apart: the outer one is empty when the array has ended,
// the inner one when the element is null.
Result<std::optional<std::optional<std::string>>> next_seq_element_opt_string(Source& s) {
  return next_seq_element<std::optional<std::string>>(s);
}

Result<std::optional<std::optional<std::string>>> next_seq_element_opt_text(Source& s) {
  return next_seq_element<std::optional<std::string>>(s);
}

Result<std::optional<std::optional<std::uint64_t>>> next_seq_element_opt_u64(Source& s) {
  return next_seq_element<std::optional<std::uint64_t>>(s);
}

}  // namespace lirn::json
