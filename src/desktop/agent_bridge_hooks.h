#pragma once

#include <expected>
#include <optional>
#include <string>

#include "desktop/shell_hooks.h"

namespace lirn::desktop {

// Fills the Agent Bridge hooks of shell_hooks() that are still empty: the
// settings load, the in-process bridge's start, ensure and stop, and the
// helper refresh.
void install_agent_bridge_hooks();

// Registers a file with the bridge this process serves, under the
// BridgeState lock; the document URL, or "Lirn Bridge is not running here.
// Open Lirn and try again." when none runs here, or the registry's refusal.
std::expected<std::string, std::string> register_with_in_app_bridge(
    AppRef app, const std::string& path, const std::optional<std::string>& asset_root);

}  // namespace lirn::desktop
