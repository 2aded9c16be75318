#pragma once

// Which connection gives up its slot when every slot is taken: pure
// functions of what the server sees of each connection.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

namespace lirn::bridge::http {

using SessionClock = std::chrono::steady_clock;

enum class Phase : int { idle, header, body, handling, writing, closing };

// What the server reads of a session from its own strand.
struct SessionView {
  Phase phase;
  SessionClock::time_point since;  // when the current phase began
  std::size_t body_bytes;          // of the body being read
  bool served;                     // answered a request before
};

// Nothing is judged in its first half second (a new connection, a body just
// begun), so that a burst of real clients waits its turn instead.
inline constexpr auto kFreshGrace = std::chrono::milliseconds(500);

// The order in which connections give up their slot, lowest first.
enum class EvictionRank : int {
  draining = 0,     // closing after its last reply
  idle_served = 1,  // keep-alive, idle since its last reply
  slow_start = 2,   // past its grace without (complete) headers
  slow_body = 3,    // past its grace, its body below the minimum rate
  kept = 4,         // fresh, or handling or writing: never evicted
};

// True when the body so far averages fewer than `min_body_rate` bytes a
// second since it began.
bool below_body_rate(const SessionView& view, SessionClock::time_point now,
                     std::size_t min_body_rate);

EvictionRank eviction_rank(const SessionView& view, SessionClock::time_point now,
                           std::size_t min_body_rate);

// The index of the connection to evict: the lowest rank below kept, the
// longest in its phase among equals (the first of those on a tie); none
// when every one is kept.
std::optional<std::size_t> pick_eviction(std::span<const SessionView> views,
                                         SessionClock::time_point now, std::size_t min_body_rate);

}  // namespace lirn::bridge::http
