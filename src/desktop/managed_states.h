#pragma once

#include "framework/app.h"

namespace lirn::desktop {

// Registers the nine managed states in their fixed order, each at its
// initial value, for the life of the process.
void register_managed_states(framework::AppBuilder& builder);
void register_managed_states(framework::StateRegistry& registry);

}  // namespace lirn::desktop
