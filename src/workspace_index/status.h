#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lirn::workspace_index {

enum class IndexState : std::uint8_t {
  cold = 0,
  building = 1,
  ready = 2,
  updating = 3,
  degraded = 4
};

std::string_view index_state_name(IndexState state);

// How far a first build is: documents taken of those it has to write.
struct BuildProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const BuildProgress&) const = default;
};

struct IndexStatus {
  std::string workspace;
  std::uint64_t generation = 0;
  std::uint64_t revision = 0;
  IndexState state = IndexState::cold;
  std::uint64_t documentCount = 0;
  std::optional<std::string> degradedReason;
  // While a first build runs: searches answer from what it has committed.
  std::optional<BuildProgress> progress;
  bool operator==(const IndexStatus&) const = default;
};

// `text` without its trailing "/" characters: how workspaces are compared.
std::string_view trim_trailing_slashes(std::string_view text);

}  // namespace lirn::workspace_index
