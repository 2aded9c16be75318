#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/synchronized.h"

namespace lirn::desktop {

enum class SessionMode { picker, workspace, documents };

struct SessionRecord {
  std::vector<std::string> open_paths;         // most recently promoted first, each once
  std::optional<std::string> active_label;     // tracked window that last gained focus
  std::map<std::string, std::string> windows;  // label -> workspace path
  bool has_open_tabs = false;
  SessionMode mode = SessionMode::picker;
};

struct SessionState {
  Synchronized<SessionRecord> record;
  std::atomic<bool> quitting{false};  // read and written without the lock
};

}  // namespace lirn::desktop
