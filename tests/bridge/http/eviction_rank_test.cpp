/*
 * Ranks sessions for eviction and picks the one to drop. The first test turns single views, made
 * of a phase, an age, a body size and a served flag, into ranks; the second hands lists of views
 * to pick_eviction and expects an index or nothing. A fixed now and a fixed rate keep the results
 * independent of the real clock.
 */
#include "bridge/http/eviction_rank.h"

#include <gtest/gtest.h>

#include <vector>

namespace lirn::bridge::http {
namespace {

using namespace std::chrono_literals;

// Only the distance from this point counts. The one-hour ages reach back before the epoch, which
// the signed duration can hold.
const SessionClock::time_point kNow = SessionClock::time_point(100s);
constexpr std::size_t kRate = 1024;  // bytes a second

SessionView view(Phase phase, SessionClock::duration age, std::size_t body_bytes = 0,
                 bool served = false) {
  return SessionView{phase, kNow - age, body_bytes, served};
}

TEST(EvictionRank, EachPhaseAndAge) {
  struct Case {
    const char* name;
    SessionView view;
    EvictionRank want;
  };
  // The limits are pinned from both sides: an unserved idle session is kept at 499ms and a slow
  // start at 500ms. At 1024 bytes a second a body two seconds old needs 2048 bytes, so 2047 is
  // slow and 2048 is kept.
  const Case cases[] = {
      {"closing, even fresh", view(Phase::closing, 0ms), EvictionRank::draining},
      {"idle after a reply, even fresh", view(Phase::idle, 0ms, 0, true),
       EvictionRank::idle_served},
      {"idle, never served, fresh", view(Phase::idle, 499ms), EvictionRank::kept},
      {"idle, never served, past grace", view(Phase::idle, 500ms), EvictionRank::slow_start},
      {"headers, fresh", view(Phase::header, 100ms), EvictionRank::kept},
      {"headers, past grace", view(Phase::header, 2s), EvictionRank::slow_start},
      {"slow body, fresh", view(Phase::body, 400ms, 0), EvictionRank::kept},
      {"slow body, past grace", view(Phase::body, 2s, 2047), EvictionRank::slow_body},
      {"body at the rate", view(Phase::body, 2s, 2048), EvictionRank::kept},
      {"handling", view(Phase::handling, 1h), EvictionRank::kept},
      {"writing", view(Phase::writing, 1h), EvictionRank::kept},
  };
  for (const auto& c : cases) EXPECT_EQ(eviction_rank(c.view, kNow, kRate), c.want) << c.name;
}

TEST(EvictionRank, PicksTheLowestRankThenTheOldest) {
  struct Case {
    const char* name;
    std::vector<SessionView> views;
    std::optional<std::size_t> want;
  };
  // want is an index into views. Rank goes before age: a session closing for 1ms is picked over
  // others that have waited 9s. Among equal ranks the oldest wins, so 3s beats 1s and 2s, and on
  // equal ages the lower index does.
  const Case cases[] = {
      {"nobody", {}, std::nullopt},
      {"every one kept", {view(Phase::handling, 1s), view(Phase::header, 10ms)}, std::nullopt},
      {"draining before idle",
       {view(Phase::idle, 9s, 0, true), view(Phase::closing, 1ms), view(Phase::header, 9s)},
       1},
      {"idle before a slow start", {view(Phase::header, 9s), view(Phase::idle, 1ms, 0, true)}, 1},
      {"a slow start before a slow body", {view(Phase::body, 9s, 0), view(Phase::header, 1s)}, 1},
      {"the longest idle among equals",
       {view(Phase::idle, 1s, 0, true), view(Phase::idle, 3s, 0, true),
        view(Phase::idle, 2s, 0, true)},
       1},
      {"the first on a tie", {view(Phase::header, 2s), view(Phase::header, 2s)}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_eviction(c.views, kNow, kRate), c.want) << c.name;
}

}  // namespace
}  // namespace lirn::bridge::http
