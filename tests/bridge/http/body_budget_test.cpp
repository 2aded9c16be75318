/*
 * Runs a byte budget through its rules: first the bare counter, then reservations that share one
 * budget and give their bytes back on reset or at the end of their scope, then the lookup that
 * hands out a budget by its limit. Within a test each step builds on the total the step before it
 * left, so the order of the calls is part of what is checked.
 */
#include "bridge/http/body_budget.h"

#include <gtest/gtest.h>

#include <utility>

namespace lirn::bridge::http {
namespace {

TEST(BodyBudget, ReservesOnlyWhatFits) {
  struct Step {
    std::size_t bytes;
    bool fits;
    std::size_t used_after;
  };
  BodyBudget budget(100);
  // All steps share one budget of 100: 60 fits, 41 would make 101 and leaves 60 standing, 40 lands
  // exactly on the limit, and zero bytes fit even when it is full.
  const Step steps[] = {
      {60, true, 60}, {41, false, 60}, {40, true, 100}, {1, false, 100}, {0, true, 100},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(budget.reserve(step.bytes), step.fits) << step.bytes;
    EXPECT_EQ(budget.used(), step.used_after) << step.bytes;
  }
  budget.release(100);
  EXPECT_FALSE(budget.reserve(SIZE_MAX)) << "no wrap-around past the limit";
  EXPECT_EQ(budget.used(), 0u);
}

TEST(BodyBudget, ReservationsGrowAndGiveBack) {
  auto budget = std::make_shared<BodyBudget>(100);
  {
    BodyReservation a(budget);
    EXPECT_TRUE(a.cover(30));
    EXPECT_TRUE(a.cover(10)) << "already covered";
    EXPECT_EQ(budget->used(), 30u);
    // cover names a total, not an increase: going from 30 to 70 takes only 40 more, so the budget
    // reads 70 and not 100.
    EXPECT_TRUE(a.cover(70));
    EXPECT_EQ(budget->used(), 70u);

    BodyReservation b(budget);
    // With 70 taken, 31 would make 101, and the refusal takes nothing at all instead of the 30
    // that remain.
    EXPECT_FALSE(b.cover(31));
    EXPECT_EQ(b.bytes(), 0u);
    EXPECT_TRUE(b.cover(30));

    // A moved share keeps its bytes; the one it came from stays usable.
    BodyReservation c = std::move(a);
    EXPECT_EQ(c.bytes(), 70u);
    EXPECT_EQ(a.bytes(), 0u);
    EXPECT_EQ(budget->used(), 100u);
    c.reset();
    EXPECT_EQ(budget->used(), 30u);
    EXPECT_TRUE(a.cover(70));
  }
  EXPECT_EQ(budget->used(), 0u) << "every share given back when it ends";
  EXPECT_FALSE(BodyReservation().cover(1)) << "no budget, no bytes";
}

TEST(BodyBudget, OneBudgetPerLimitWhileHeld) {
  auto a = process_body_budget(4242);
  auto b = process_body_budget(4242);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, process_body_budget(4243));
}

}  // namespace
}  // namespace lirn::bridge::http
