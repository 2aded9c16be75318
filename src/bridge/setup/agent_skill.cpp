/*
 * Installs, checks and upgrades one skill file per agent client under that client's skills
 * directory. Lirn's own files are told from foreign ones by a marker string in the text, and a
 * current file by an exact match with the freshly rendered text. Install and reconcile share
 * write_skill, which writes the new file first and then removes the older lirn-bridge one; they
 * differ only in the strict flag. Inspection reads both files and writes nothing. Failures are
 * reported inside the returned record, so one client's trouble doesn't stop the rest.
 */
#include "bridge/setup/agent_skill.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bridge/setup/text_file.h"
#include "common/atomic_file.h"
#include "common/json/writer.h"
#include "common/time.h"
#include "common/utf8.h"

namespace lirn::bridge::setup {
namespace {

std::optional<std::filesystem::path> home() {
  for (const char* name : {"USERPROFILE", "HOME"}) {
    if (const char* value = std::getenv(name)) return std::filesystem::path(value);
  }
  return std::nullopt;
}

// The error_code overload turns a missing or unreachable path into false and not an exception.
bool is_dir(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// Tries three places in order, for .claude: ~/.claude/skills, then the shared ~/.agents/skills,
// then ~/.claude itself. In the last case the returned skills folder doesn't exist yet, and
// write_agent_skill_file creates it.
std::optional<std::filesystem::path> detect(const std::filesystem::path& home_dir,
                                            std::string_view name) {
  const auto a = home_dir / (std::string(name) + "/skills");
  if (is_dir(a)) return a;
  const auto b = home_dir / ".agents/skills";
  if (is_dir(b)) return b;
  if (is_dir(home_dir / name)) return a;
  return std::nullopt;
}

// The millisecond stamp keeps backups apart, as in SKILL.md.backup-1700000000000.
std::filesystem::path backup_path(const std::filesystem::path& path) {
  return std::filesystem::path(path.string() + ".backup-" + std::to_string(now_unix_ms()));
}

std::expected<void, std::string> write_text(const std::filesystem::path& path,
                                            std::string_view text) {
  return error_as_text(write_file_atomically(path, text));
}

std::expected<void, std::string> back_up(const std::filesystem::path& path) {
  std::error_code ec;
  // Copies and doesn't move, so the original stays in place until the new text replaces it.
  // Without options copy_file fails if the target exists, so an earlier backup is not overwritten.
  std::filesystem::copy_file(path, backup_path(path), ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<void, std::string> remove_legacy(const std::filesystem::path& legacy) {
  std::error_code ec;
  std::filesystem::remove(legacy, ec);
  if (ec) return std::unexpected(ec.message());
  // A folder that still holds a backup or other files stays, and that failure is ignored because
  // the skill itself is already gone.
  std::filesystem::remove(legacy.parent_path(), ec);  // only when empty
  return {};
}

ClientInstallRecord not_detected(AgentClient client, std::string_view message) {
  ClientInstallRecord record;
  record.client = client;
  record.state = InstallState::notDetected;
  record.message = std::string(message);
  return record;
}

ClientInstallRecord write_skill(AgentClient client, const std::optional<std::filesystem::path>& dir,
                                const std::filesystem::path& command,
                                std::string_view missing_message, bool strict) {
  if (!dir) return not_detected(client, missing_message);
  const auto path = skill_file_path(*dir);
  auto done = write_agent_skill_file(path, render_agent_skill_text(command), strict);
  // The old file goes only after the new one is in place, so a failed write leaves the client with
  // what it had.
  if (done) done = migrate_legacy_agent_skill(*dir, strict);
  ClientInstallRecord record;
  record.client = client;
  record.path = utf8_lossy(path.string());
  record.updatedAt = now_unix_ms();
  if (done) {
    record.state = InstallState::installed;
    record.templateVersion = std::string(kSkillTemplateVersion);
  } else {
    record.state = InstallState::repairRequired;
    record.message = done.error();
    // A lenient failure still names the template version it tried to write; a strict one leaves it
    // empty.
    if (!strict) record.templateVersion = std::string(kSkillTemplateVersion);
  }
  return record;
}

}  // namespace

std::array<SkillDirectory, 3> agent_skill_directories() {
  const auto home_dir = home();
  auto pick = [&](const char* variable, auto fallback) -> std::optional<std::filesystem::path> {
    // An override is taken as it stands, with no check that it exists, and works even when no home
    // directory is known.
    if (const char* value = std::getenv(variable)) return std::filesystem::path(value);
    if (!home_dir) return std::nullopt;
    return fallback(*home_dir);
  };
  // Codex needs only a home directory to get a path, so its message appears only when neither that
  // nor the override is set. The other two probe the disk through detect.
  return {{
      {AgentClient::codex,
       pick("LIRN_CODEX_SKILLS_DIR",
            [](const auto& h) { return std::optional(h / ".codex" / "skills"); }),
       "Codex skills directory was not detected."},
      {AgentClient::claude,
       pick("LIRN_CLAUDE_SKILLS_DIR", [](const auto& h) { return detect(h, ".claude"); }),
       "Claude Code skills directory was not detected."},
      {AgentClient::cursor,
       pick("LIRN_CURSOR_SKILLS_DIR", [](const auto& h) { return detect(h, ".cursor"); }),
       "Cursor skills directory was not detected."},
  }};
}

std::filesystem::path skill_file_path(const std::filesystem::path& skills_dir) {
  return skills_dir / "lirn" / "SKILL.md";
}

std::filesystem::path legacy_skill_file_path(const std::filesystem::path& skills_dir) {
  return skills_dir / "lirn-bridge" / "SKILL.md";
}

ClientInstallRecord inspect_agent_skill(AgentClient client,
                                        const std::optional<std::filesystem::path>& dir,
                                        const std::filesystem::path& command,
                                        std::string_view missing_message) {
  if (!dir) return not_detected(client, missing_message);
  const auto skill = skill_file_path(*dir);
  const auto legacy = legacy_skill_file_path(*dir);
  // Both files are classified first and combined afterwards, because the answer for a current or
  // missing skill depends on the old file too.
  enum class Skill { missing, unreadable, current, outdated, unmanaged } skill_state;
  enum class Legacy { none, unreadable, managed, unmanaged } legacy_state;
  std::string skill_error, legacy_error;

  if (!file_exists(skill)) {
    skill_state = Skill::missing;
  } else if (auto text = read_utf8_text(skill); !text) {
    skill_state = Skill::unreadable;
    skill_error = "Could not read Lirn skill " + skill.string() + ": " + text.error();
  } else if (*text == render_agent_skill_text(command)) {
    // The rendered text includes the command path, so moving the shim turns a current file into an
    // outdated one.
    skill_state = Skill::current;
  } else {
    skill_state =
        text->find(kSkillMarker) != std::string::npos ? Skill::outdated : Skill::unmanaged;
  }
  if (!file_exists(legacy)) {
    legacy_state = Legacy::none;
  } else if (auto text = read_utf8_text(legacy); !text) {
    legacy_state = Legacy::unreadable;
    legacy_error = "Could not read legacy Lirn skill " + legacy.string() + ": " + text.error();
  } else {
    legacy_state =
        text->find(kSkillMarker) != std::string::npos ? Legacy::managed : Legacy::unmanaged;
  }

  ClientInstallRecord record;
  record.client = client;
  const auto now = now_unix_ms();
  const std::string version(kSkillTemplateVersion);
  // Version and time are filled only where they apply: no version for a file that Lirn doesn't
  // manage or can't read, and no time for a skill reported as notInstalled.
  auto set = [&](InstallState state, const std::filesystem::path& path, bool with_version,
                 bool with_time, std::optional<std::string> message) {
    record.state = state;
    record.path = utf8_lossy(path.string());
    if (with_version) record.templateVersion = version;
    if (with_time) record.updatedAt = now;
    record.message = std::move(message);
  };
  // The skill's own trouble outranks the old file's, so the outdated, unmanaged and unreadable
  // cases don't look at legacy_state.
  switch (skill_state) {
    case Skill::current:
    case Skill::missing: {
      // A missing skill beside a managed old file counts as notInstalled, not as a migration,
      // since an install writes the new file and removes the old one anyway. Beside a current
      // skill, the same old file means repairRequired.
      const bool current = skill_state == Skill::current;
      if (legacy_state == Legacy::unmanaged) {
        set(InstallState::repairRequired, legacy, false, true,
            "Legacy skill is not managed by Lirn.");
      } else if (legacy_state == Legacy::unreadable) {
        set(InstallState::repairRequired, legacy, false, true, legacy_error);
      } else if (current && legacy_state == Legacy::managed) {
        set(InstallState::repairRequired, legacy, true, true,
            "Legacy Lirn-managed skill needs migration.");
      } else if (current) {
        set(InstallState::installed, skill, true, true, std::nullopt);
      } else {
        set(InstallState::notInstalled, skill, true, false, "Lirn skill is not installed.");
      }
      break;
    }
    case Skill::outdated:
      set(InstallState::repairRequired, skill, true, true, "Lirn-managed skill is out of date.");
      break;
    case Skill::unmanaged:
      set(InstallState::repairRequired, skill, false, true,
          "Existing skill is not managed by Lirn.");
      break;
    case Skill::unreadable:
      set(InstallState::repairRequired, skill, false, true, skill_error);
      break;
  }
  return record;
}

ClientInstallRecord install_agent_skill(AgentClient client,
                                        const std::optional<std::filesystem::path>& dir,
                                        const std::filesystem::path& command,
                                        std::string_view missing_message) {
  return write_skill(client, dir, command, missing_message, false);
}

ClientInstallRecord reconcile_agent_skill(AgentClient client,
                                          const std::optional<std::filesystem::path>& dir,
                                          const std::filesystem::path& command,
                                          std::string_view missing_message) {
  return write_skill(client, dir, command, missing_message, true);
}

std::vector<ClientInstallRecord> install_agent_skills(const std::filesystem::path& command) {
  std::vector<ClientInstallRecord> records;
  for (const auto& entry : agent_skill_directories()) {
    records.push_back(
        install_agent_skill(entry.client, entry.directory, command, entry.missing_message));
  }
  return records;
}

std::expected<void, std::string> write_agent_skill_file(const std::filesystem::path& path,
                                                        std::string_view text, bool strict) {
  if (auto made = create_directory_tree(path.parent_path(), 0755); !made)
    return std::unexpected(std::move(made.error().message));
  if (!file_exists(path)) return write_text(path, text);
  auto current = read_utf8_text(path);
  if (!current) return std::unexpected(current.error());
  // Matching text is left alone, so repeated runs don't rewrite the file.
  if (*current == text) return {};
  // A file with the marker is replaced without a backup, so a user's edits to it are lost. Without
  // the marker, strict stops here and lenient must save a copy before going on.
  if (current->find(kSkillMarker) == std::string::npos) {
    if (strict) return std::unexpected(path.string() + " is not managed by Lirn");
    if (auto saved = back_up(path); !saved) return saved;
  }
  return write_text(path, text);
}

std::expected<void, std::string> migrate_legacy_agent_skill(const std::filesystem::path& skills_dir,
                                                            bool strict) {
  const auto legacy = legacy_skill_file_path(skills_dir);
  if (!file_exists(legacy)) return {};
  auto text = read_utf8_text(legacy);
  if (!text) return std::unexpected(text.error());
  if (text->find(kSkillMarker) == std::string::npos) {
    if (strict) return std::unexpected(legacy.string() + " is not managed by Lirn");
    // If the backup fails the old file stays, because remove_legacy would destroy the only copy.
    if (auto saved = back_up(legacy); !saved) return saved;
  }
  return remove_legacy(legacy);
}

}  // namespace lirn::bridge::setup
