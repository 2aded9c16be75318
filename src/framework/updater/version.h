#pragma once
// Release versions as the update manifest and the configuration write them:
// MAJOR.MINOR.PATCH with an optional "-pre.release" and "+build" part, and
// an optional leading "v". Ordered by semantic-version precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirn::framework::updater {

struct ReleaseVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers; empty for a release

  std::string text() const;
};

// None when `text` is not of the form above.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// Precedence: numbers first; a pre-release sorts before its release;
// numeric identifiers compare as numbers and below alphanumeric ones; build
// metadata is ignored.
std::strong_ordering compare(const ReleaseVersion& a, const ReleaseVersion& b);

}  // namespace lirn::framework::updater
