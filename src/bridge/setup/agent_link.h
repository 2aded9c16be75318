#pragma once

// Turning a note into a link for an agent's browser: register the file with
// the running bridge over loopback HTTP, then give the URL its local-link
// form and record that form in the settings.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/setup/bridge_ownership.h"
#include "bridge/setup/local_links.h"

namespace lirn::bridge::setup {

struct AgentBridgeLinkResult {
  enum class State { url, setupRequired, repairRequired, unsupported };
  State state = State::url;
  std::string text;  // the url, or the message
};

// {"state":"url","url":...} or {"state":...,"message":...}, compact.
std::string serialize_agent_bridge_link_result(const AgentBridgeLinkResult& result);

struct BridgeRegistration {
  std::string url;
  std::string token;
  std::uint16_t port = 0;
};

// The /api/register body: compact, keys sorted (assetRoot only when given),
// paths converted lossily to UTF-8.
std::string register_request_body(std::string_view path,
                                  const std::optional<std::string>& asset_root,
                                  std::string_view registration_secret);

std::expected<BridgeRegistration, std::string> register_with_bridge(
    const std::filesystem::path& app_data_dir, std::string_view path,
    const std::optional<std::string>& asset_root);

AgentBridgeLinkResult finish_agent_link(const std::filesystem::path& app_data_dir,
                                        const BridgeRegistration& registration,
                                        const HostResolver& resolver = system_resolver());

// `app_data_dir` is the path service's answer; its error fails the command
// with "Agent Bridge settings directory unavailable: ...".
std::expected<AgentBridgeLinkResult, std::string> create_agent_link(
    const std::expected<std::filesystem::path, std::string>& app_data_dir, BridgeOwnership& bridge,
    std::string_view path, const std::optional<std::string>& asset_root);

// The same over any holder of the process's bridge: `ensure` starts or adopts
// it (true when this process serves), `register_here` registers with the
// bridge this process serves.
using EnsureBridge = std::function<std::expected<bool, std::string>()>;
using RegisterHere = std::function<std::expected<std::string, std::string>(
    const std::string&, const std::optional<std::string>&)>;
std::expected<AgentBridgeLinkResult, std::string> create_agent_link(
    const std::expected<std::filesystem::path, std::string>& app_data_dir,
    const EnsureBridge& ensure, const RegisterHere& register_here, std::string_view path,
    const std::optional<std::string>& asset_root);

}  // namespace lirn::bridge::setup
