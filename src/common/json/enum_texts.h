#pragma once

#include <concepts>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace lirn::json {

// One accepted text of an enum and the value it stands for.
template <class E>
struct EnumText {
  std::string_view text;
  E value;
};

// An enum takes part in JSON reading and writing when its namespace declares
//
//   constexpr std::array<lirn::json::EnumText<OwnerKind>, 3>
//   json_enum_texts(OwnerKind) {
//     return {{{"app", OwnerKind::app},
//              {"backgroundHelper", OwnerKind::backgroundHelper},
//              {"appOpenCompatibility", OwnerKind::appOpenCompatibility}}};
//   }
//
// (found by argument-dependent lookup). List the texts in declaration order;
// an accepted alias (e.g. "noPortHttps" for noPortHttp) goes where it should
// appear in the unknown-variant message. The writer writes the first text
// listed for a value, so put the canonical text before its aliases.
template <class E>
concept JsonEnum = std::is_enum_v<E> && requires(E e) {
  {json_enum_texts(e)};
  { json_enum_texts(e).size() } -> std::convertible_to<std::size_t>;
};

// The text the writer uses for `value` (empty if the value is not listed).
template <JsonEnum E>
constexpr std::string_view enum_text(E value) {
  for (const auto& entry : json_enum_texts(E{})) {
    if (entry.value == value) return entry.text;
  }
  return {};
}

}  // namespace lirn::json
