/*
 * Defines the bridge's enums and, for each, a constexpr table that pairs JSON texts with values.
 * The tables are overloads of json_enum_texts told apart by an unnamed enum parameter, so generic
 * code can reach the right one from the type alone. enum_name goes from value to text through the
 * JSON module, and enum_from_name walks the table in the other direction. A new variant needs both
 * its enumerator and a row in the matching table.
 */
#pragma once

// The small closed enums of the bridge records. Each is written as its
// variant name and read by exact, case-sensitive name (json_enum_texts lists
// the accepted texts in declaration order for the JSON module).

#include <array>
#include <optional>
#include <string_view>

#include "common/json/enum_texts.h"

namespace lirn::bridge {

// The JSON texts are literals in the tables, not derived from these enumerators, so renaming an
// enumerator leaves the JSON unchanged until its row is edited too.
enum class OwnerKind { app, backgroundHelper, appOpenCompatibility };
enum class AgentClient { codex, claude, cursor };
enum class InstallState { notInstalled, installed, notDetected, repairRequired, disabled };
// This enum has actionNeeded where LocalProxyState and TrustState have needsUserAction. Names
// match exactly, so asking for "needsUserAction" as a LocalLinksState gives none.
enum class LocalLinksState { ready, fallback, actionNeeded, unavailable, disabled };
enum class LocalLinkMode { noPortHttp, hostAlias, directLoopback };
enum class LinkProvider { lirnManaged, portlessCompatibility, directLoopback };
enum class LocalProxyState { unknown, ready, needsUserAction, unavailable, conflict };
enum class TrustState { unknown, trusted, needsUserAction, unavailable };
enum class SettingsIssueKind { malformed, unsupportedVersion, readFailed };
enum class SessionMode { picker, workspace, documents };
enum class StatusRowAction { enable, repair, install };
enum class Paper { a4, letter };

// The array size must change together with the rows. Too many rows do not compile, but too few can
// leave value-initialised rows at the end, which a lookup would then walk over.
constexpr std::array<json::EnumText<OwnerKind>, 3> json_enum_texts(OwnerKind) {
  return {{
      {"app", OwnerKind::app},
      {"backgroundHelper", OwnerKind::backgroundHelper},
      {"appOpenCompatibility", OwnerKind::appOpenCompatibility},
  }};
}
constexpr std::array<json::EnumText<AgentClient>, 3> json_enum_texts(AgentClient) {
  return {{
      {"codex", AgentClient::codex},
      {"claude", AgentClient::claude},
      {"cursor", AgentClient::cursor},
  }};
}
constexpr std::array<json::EnumText<InstallState>, 5> json_enum_texts(InstallState) {
  return {{
      {"notInstalled", InstallState::notInstalled},
      {"installed", InstallState::installed},
      {"notDetected", InstallState::notDetected},
      {"repairRequired", InstallState::repairRequired},
      {"disabled", InstallState::disabled},
  }};
}
constexpr std::array<json::EnumText<LocalLinksState>, 5> json_enum_texts(LocalLinksState) {
  return {{
      {"ready", LocalLinksState::ready},
      {"fallback", LocalLinksState::fallback},
      {"actionNeeded", LocalLinksState::actionNeeded},
      {"unavailable", LocalLinksState::unavailable},
      {"disabled", LocalLinksState::disabled},
  }};
}
// Four rows serve three variants: "noPortHttps" is an alias that also reads as noPortHttp. The
// alias is lost on a round trip, since a value read from it is written back as "noPortHttp".
constexpr std::array<json::EnumText<LocalLinkMode>, 4> json_enum_texts(LocalLinkMode) {
  return {{
      {"noPortHttp", LocalLinkMode::noPortHttp},
      {"noPortHttps", LocalLinkMode::noPortHttp},
      {"hostAlias", LocalLinkMode::hostAlias},
      {"directLoopback", LocalLinkMode::directLoopback},
  }};
}
constexpr std::array<json::EnumText<LinkProvider>, 3> json_enum_texts(LinkProvider) {
  return {{
      {"lirnManaged", LinkProvider::lirnManaged},
      {"portlessCompatibility", LinkProvider::portlessCompatibility},
      {"directLoopback", LinkProvider::directLoopback},
  }};
}
constexpr std::array<json::EnumText<LocalProxyState>, 5> json_enum_texts(LocalProxyState) {
  return {{
      {"unknown", LocalProxyState::unknown},
      {"ready", LocalProxyState::ready},
      {"needsUserAction", LocalProxyState::needsUserAction},
      {"unavailable", LocalProxyState::unavailable},
      {"conflict", LocalProxyState::conflict},
  }};
}
// "unknown", "needsUserAction" and "unavailable" are also texts of LocalProxyState. They cannot
// clash, because a lookup sees only the table of the enum type it was asked for.
constexpr std::array<json::EnumText<TrustState>, 4> json_enum_texts(TrustState) {
  return {{
      {"unknown", TrustState::unknown},
      {"trusted", TrustState::trusted},
      {"needsUserAction", TrustState::needsUserAction},
      {"unavailable", TrustState::unavailable},
  }};
}
constexpr std::array<json::EnumText<SettingsIssueKind>, 3> json_enum_texts(SettingsIssueKind) {
  return {{
      {"malformed", SettingsIssueKind::malformed},
      {"unsupportedVersion", SettingsIssueKind::unsupportedVersion},
      {"readFailed", SettingsIssueKind::readFailed},
  }};
}
constexpr std::array<json::EnumText<SessionMode>, 3> json_enum_texts(SessionMode) {
  return {{
      {"picker", SessionMode::picker},
      {"workspace", SessionMode::workspace},
      {"documents", SessionMode::documents},
  }};
}
constexpr std::array<json::EnumText<StatusRowAction>, 3> json_enum_texts(StatusRowAction) {
  return {{
      {"enable", StatusRowAction::enable},
      {"repair", StatusRowAction::repair},
      {"install", StatusRowAction::install},
  }};
}
constexpr std::array<json::EnumText<Paper>, 2> json_enum_texts(Paper) {
  return {{
      {"a4", Paper::a4},
      {"letter", Paper::letter},
  }};
}

// The variant's name.
template <json::JsonEnum E>
constexpr std::string_view enum_name(E value) {
  return json::enum_text(value);
}

// The variant named exactly `name` (aliases included), or none.
template <json::JsonEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  // E{} only selects the overload; its value is not used. The first matching row wins:
  // "noPortHttps" gives LocalLinkMode::noPortHttp, while "App" matches no OwnerKind row and falls
  // through to none.
  for (const auto& entry : json_enum_texts(E{})) {
    if (entry.text == name) return entry.value;
  }
  return std::nullopt;
}

}  // namespace lirn::bridge
