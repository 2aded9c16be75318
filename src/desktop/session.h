#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/states/session_state.h"
#include "framework/ipc.h"

namespace lirn::desktop {

inline constexpr std::string_view kSessionFileName = "last_session.json";

// What the front end reports about the windows. Each takes the session lock
// briefly; none writes the file (callers persist).
void register_active_workspace(SessionState& session, const std::string& path);
void clear_active_workspace(SessionState& session);
void register_document_mode(SessionState& session, bool has_open_tabs);
// An already tracked label keeps its first path.
void register_session_window(SessionState& session, const std::string& label,
                             const std::string& path);
void set_active_session_label(SessionState& session, std::string_view label);
std::optional<std::string> active_session_label(SessionState& session);
// The path it removed from `open_paths`, if any: a path stays while another
// tracked window still shows it.
std::optional<std::string> unregister_session_window(SessionState& session, std::string_view label);
// Moves the label's path to the front; true when the list changed.
bool promote_session_window(SessionState& session, std::string_view label);

// The file's bytes: version 2, keys in record order, two-space indent, no
// trailing newline.
std::string serialize_session(const SessionRecord& record);

// Where last_session.json lives: the per-application data directory.
std::optional<std::filesystem::path> session_directory(framework::AppHandle& app);

// Writes the file atomically (temporary sibling, fsync, rename) under the
// session lock. Failures are logged only.
void persist_session(SessionState& session, const std::optional<std::filesystem::path>& dir);
void persist_session(framework::AppHandle& app);

struct RestoreTarget {
  enum class Kind { nothing, workspace, documents };
  Kind kind = Kind::nothing;
  std::string path;  // workspace only
};

// What a file's bytes ask to restore; anything unreadable restores nothing.
RestoreTarget restore_target_from_bytes(std::string_view bytes);
RestoreTarget read_last_session(const std::optional<std::filesystem::path>& dir);
bool last_session_exists(const std::optional<std::filesystem::path>& dir);

}  // namespace lirn::desktop
