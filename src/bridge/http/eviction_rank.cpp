/*
 * Ranks connections by phase, time in that phase and body progress, then picks the one to drop.
 * The functions keep no state and take the time as an argument, so one pick judges every view at
 * the same moment.
 */
#include "bridge/http/eviction_rank.h"

namespace lirn::bridge::http {

bool below_body_rate(const SessionView& view, SessionClock::time_point now,
                     std::size_t min_body_rate) {
  // A body 4 seconds old at a minimum rate of 1000 needs 4000 bytes: 3999 is below the rate,
  // exactly 4000 is not.
  auto elapsed = std::chrono::duration<double>(now - view.since).count();
  return static_cast<double>(view.body_bytes) < elapsed * static_cast<double>(min_body_rate);
}

EvictionRank eviction_rank(const SessionView& view, SessionClock::time_point now,
                           std::size_t min_body_rate) {
  const bool past_grace = now - view.since >= kFreshGrace;
  switch (view.phase) {
    case Phase::closing:
      return EvictionRank::draining;
    case Phase::idle:
      // No grace applies here: a connection that has had a reply can be dropped as soon as it is
      // idle.
      if (view.served) return EvictionRank::idle_served;
      return past_grace ? EvictionRank::slow_start : EvictionRank::kept;
    case Phase::header:
      return past_grace ? EvictionRank::slow_start : EvictionRank::kept;
    case Phase::body:
      return past_grace && below_body_rate(view, now, min_body_rate) ? EvictionRank::slow_body
                                                                     : EvictionRank::kept;
    case Phase::handling:
    case Phase::writing:
      break;
  }
  return EvictionRank::kept;
}

std::optional<std::size_t> pick_eviction(std::span<const SessionView> views,
                                         SessionClock::time_point now, std::size_t min_body_rate) {
  std::optional<std::size_t> best;
  EvictionRank best_rank = EvictionRank::kept;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const EvictionRank rank = eviction_rank(views[i], now, min_body_rate);
    if (rank == EvictionRank::kept) continue;
    // Strict comparisons keep the earlier index when both rank and since are equal.
    if (!best || rank < best_rank || (rank == best_rank && views[i].since < views[*best].since)) {
      best = i;
      best_rank = rank;
    }
  }
  return best;
}

}  // namespace lirn::bridge::http
