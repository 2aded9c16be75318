#pragma once

// The agent skill files (SKILL.md under <skills>/lirn/) for Codex, Claude
// Code and Cursor, rendered around the path of the command shim.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/records/agent_bridge_settings.h"

namespace lirn::bridge::setup {

inline constexpr std::string_view kSkillMarker = "<!-- Lirn-managed Agent Bridge skill -->";
inline constexpr std::string_view kSkillTemplateVersion = "6";

struct SkillDirectory {
  AgentClient client = AgentClient::codex;
  std::optional<std::filesystem::path> directory;
  std::string_view missing_message;
};

// Codex, Claude Code, Cursor in that order.
std::array<SkillDirectory, 3> agent_skill_directories();

std::string render_agent_skill_text(const std::filesystem::path& command);

std::filesystem::path skill_file_path(const std::filesystem::path& skills_dir);
std::filesystem::path legacy_skill_file_path(const std::filesystem::path& skills_dir);

ClientInstallRecord inspect_agent_skill(AgentClient client,
                                        const std::optional<std::filesystem::path>& dir,
                                        const std::filesystem::path& command,
                                        std::string_view missing_message);
// Lenient: a foreign file is backed up and replaced.
ClientInstallRecord install_agent_skill(AgentClient client,
                                        const std::optional<std::filesystem::path>& dir,
                                        const std::filesystem::path& command,
                                        std::string_view missing_message);
// Strict: a foreign file is left and reported.
ClientInstallRecord reconcile_agent_skill(AgentClient client,
                                          const std::optional<std::filesystem::path>& dir,
                                          const std::filesystem::path& command,
                                          std::string_view missing_message);

std::vector<ClientInstallRecord> install_agent_skills(const std::filesystem::path& command);

std::expected<void, std::string> write_agent_skill_file(const std::filesystem::path& path,
                                                        std::string_view text, bool strict);
std::expected<void, std::string> migrate_legacy_agent_skill(const std::filesystem::path& skills_dir,
                                                            bool strict);

}  // namespace lirn::bridge::setup
