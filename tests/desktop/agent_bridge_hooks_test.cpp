/*
 * Stores three bridge slot values in turn in the managed state and expects registration of a
 * document to fail each time with the same message, printing the slot's index so that a failure
 * shows which alternative let a registration through.
 */
#include "desktop/agent_bridge_hooks.h"

#include <gtest/gtest.h>

#include "desktop/managed_states.h"
#include "desktop/states/bridge_state.h"
#include "fake_app.h"

namespace lirn::test {
namespace {

TEST(InAppRegistration, RegistersNothingUnlessThisProcessServes) {
  FakeApp app;
  desktop::register_managed_states(app.states());
  auto& bridge = *app.states().try_get<desktop::BridgeState>();
  const desktop::BridgeSlot slots[] = {
      desktop::BridgeNotStarted{}, desktop::BridgeServedElsewhere{}, desktop::BridgeInProcess{}};
  for (const auto& slot : slots) {
    bridge.slot.with([&](desktop::BridgeSlot& kept) { kept = slot; });
    auto url = desktop::register_with_in_app_bridge(app, "/tmp/note.md", std::nullopt);
    ASSERT_FALSE(url) << slot.index();
    EXPECT_EQ(url.error(), "Lirn Bridge is not running here. Open Lirn and try again.");
  }
}

}  // namespace
}  // namespace lirn::test
