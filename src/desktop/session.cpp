/*
 * Keeps the record of what is open and turns it into a session file and back. Windows are tracked
 * by label, and open_paths lists each workspace once with the one to restore at the front. The
 * register, unregister and promote functions change the record inside a single `with`, so other
 * threads see it before or after a change but not halfway. Persisting writes the record as JSON;
 * at the next start the same file is read and reduced to one restore target. A missing or
 * unreadable file simply gives the default target.
 */
#include "desktop/session.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "bridge/records/session_file.h"
#include "common/atomic_file.h"
#include "common/json/writer.h"
#include "common/log.h"
#include "framework/context.h"
#include "framework/paths.h"

namespace lirn::desktop {
namespace {

// Stands in when there is no context or its identifier is empty, so that the data directory still
// has a name.
constexpr std::string_view kDefaultIdentifier = "co.corvath.lirn";

// These words go into the session file, so changing one affects how files already on disk are
// read.
std::string_view mode_text(SessionMode mode) {
  switch (mode) {
    case SessionMode::workspace:
      return "workspace";
    case SessionMode::documents:
      return "documents";
    case SessionMode::picker:
      break;
  }
  return "picker";
}

void erase_all(std::vector<std::string>& list, const std::string& value) {
  std::erase(list, value);
}

}  // namespace

// Replaces the whole record: any other windows and paths are forgotten and "main" becomes the only
// entry.
void register_active_workspace(SessionState& session, const std::string& path) {
  session.record.with([&](SessionRecord& r) {
    r.windows = {{"main", path}};
    r.open_paths = {path};
    r.active_label = "main";
    r.has_open_tabs = false;
    r.mode = SessionMode::workspace;
  });
}

void clear_active_workspace(SessionState& session) {
  session.record.with([](SessionRecord& r) {
    r.windows.clear();
    r.open_paths.clear();
    r.active_label.reset();
    r.has_open_tabs = false;
    r.mode = SessionMode::picker;
  });
}

// Windows and open_paths are left as they are, so the file can still list workspaces in this mode;
// restoring goes by the mode and ignores them.
void register_document_mode(SessionState& session, bool has_open_tabs) {
  session.record.with([&](SessionRecord& r) {
    r.mode = SessionMode::documents;
    r.has_open_tabs = has_open_tabs;
  });
}

void register_session_window(SessionState& session, const std::string& label,
                             const std::string& path) {
  session.record.with([&](SessionRecord& r) {
    // A label that is already known keeps its old path, and the rest of the record stays unchanged
    // too.
    if (r.windows.contains(label)) return;
    r.windows.emplace(label, path);
    // Two windows may show one workspace, but its path is listed only once.
    if (std::ranges::find(r.open_paths, path) == r.open_paths.end()) r.open_paths.push_back(path);
    r.has_open_tabs = false;
    r.mode = SessionMode::workspace;
  });
}

// The label is stored without checking that a window is registered under it;
// promote_session_window ignores unknown ones.
void set_active_session_label(SessionState& session, std::string_view label) {
  session.record.with([&](SessionRecord& r) {
    if (r.active_label != label) r.active_label = std::string(label);
  });
}

std::optional<std::string> active_session_label(SessionState& session) {
  return session.record.with([](const SessionRecord& r) { return r.active_label; });
}

// Answers the path that has left the session, or none. If "main" and "second" both show "/a",
// closing "second" gives none and closing "main" afterwards gives "/a".
std::optional<std::string> unregister_session_window(SessionState& session,
                                                     std::string_view label) {
  return session.record.with([&](SessionRecord& r) -> std::optional<std::string> {
    auto found = r.windows.find(std::string(label));
    if (found == r.windows.end()) return std::nullopt;
    // Copied before the erase, which destroys the map entry it comes from.
    std::string path = found->second;
    r.windows.erase(found);
    bool still_shown =
        std::ranges::any_of(r.windows, [&](const auto& w) { return w.second == path; });
    std::optional<std::string> removed;
    if (!still_shown && std::ranges::find(r.open_paths, path) != r.open_paths.end()) {
      erase_all(r.open_paths, path);
      removed = path;
    }
    // Losing the last workspace turns workspace mode into picker mode; documents mode does not
    // depend on paths and stays.
    if (r.open_paths.empty() && r.mode == SessionMode::workspace) r.mode = SessionMode::picker;
    return removed;
  });
}

// With open paths "/a", "/b" and a label showing "/b", the list becomes "/b", "/a". False means
// nothing changed: the label is unknown or its path is already first.
bool promote_session_window(SessionState& session, std::string_view label) {
  return session.record.with([&](SessionRecord& r) {
    auto found = r.windows.find(std::string(label));
    if (found == r.windows.end()) return false;
    std::string path = found->second;
    if (!r.open_paths.empty() && r.open_paths.front() == path) return false;
    // Removing the path first keeps the list free of duplicates after the insert.
    erase_all(r.open_paths, path);
    r.open_paths.insert(r.open_paths.begin(), path);
    return true;
  });
}

std::string serialize_session(const SessionRecord& record) {
  auto w = json::Writer::pretty();
  w.begin_object();
  w.key("version");
  // restore_target_from_bytes accepts versions 1 and 2 only, so a new number here needs a matching
  // case there.
  w.u64(2);
  w.key("mode");
  w.string(mode_text(record.mode));
  w.key("paths");
  w.begin_array();
  // The order is kept, as the first path is the one that gets restored.
  for (const auto& path : record.open_paths) w.string(path);
  w.end_array();
  w.key("hasOpenTabs");
  w.boolean(record.has_open_tabs);
  w.end_object();
  return std::string(w.bytes());
}

std::optional<std::filesystem::path> session_directory(framework::AppHandle& app) {
  const auto* context = app.context();
  std::string_view identifier = context != nullptr && !context->identity.identifier.empty()
                                    ? std::string_view(context->identity.identifier)
                                    : kDefaultIdentifier;
  return framework::app_data_dir(identifier);
}

void persist_session(SessionState& session, const std::optional<std::filesystem::path>& dir) {
  if (!dir) {
    log_line("session persist: app_data_dir unavailable: no data directory for this user");
    return;
  }
  // Held across the write so that two writes never interleave.
  session.record.with([&](const SessionRecord& r) {
    // The workspace paths are the user's own business: 0600 like the other records.
    auto written =
        write_file_atomically(*dir / kSessionFileName, serialize_session(r), {.secret = true});
    if (!written) log_line("session persist failed: " + written.error().message);
  });
}

// Does nothing when the session state is not registered.
void persist_session(framework::AppHandle& app) {
  auto* session = app.states().try_get<SessionState>();
  if (session == nullptr) return;
  persist_session(*session, session_directory(app));
}

RestoreTarget restore_target_from_bytes(std::string_view bytes) {
  auto parsed = bridge::parse_session_file(bytes);
  if (!parsed) return {};
  const auto& file = *parsed;
  auto first_workspace = [&]() -> RestoreTarget {
    if (file.paths.empty()) return {};
    return {RestoreTarget::Kind::workspace, file.paths.front()};
  };
  // Version 1 is restored without looking at a mode: the first path, if there is one, is the
  // workspace to open.
  if (file.version == 1) return first_workspace();
  // An unknown version, or a version 2 file without a mode, is not guessed at and gives the
  // default target.
  if (file.version != 2 || !file.mode) return {};
  switch (*file.mode) {
    case bridge::SessionMode::workspace:
      return first_workspace();
    case bridge::SessionMode::documents:
      // Documents mode with no open tabs leaves nothing to bring back, so it counts as no session.
      return file.hasOpenTabs ? RestoreTarget{RestoreTarget::Kind::documents, {}} : RestoreTarget{};
    case bridge::SessionMode::picker:
      break;
  }
  return {};
}

RestoreTarget read_last_session(const std::optional<std::filesystem::path>& dir) {
  if (!dir) return {};
  std::ifstream in(*dir / kSessionFileName, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The iterators stop at a read error just as they do at the end of the file, so without this
  // check a partly read file would be parsed.
  if (in.bad()) return {};
  return restore_target_from_bytes(bytes);
}

bool last_session_exists(const std::optional<std::filesystem::path>& dir) {
  if (!dir) return false;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as an existing file.
  // With the error code an inaccessible path gives false and no exception.
  return std::filesystem::exists(std::filesystem::symlink_status(*dir / kSessionFileName, ec));
}

}  // namespace lirn::desktop
