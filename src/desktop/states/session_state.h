#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
  std::mutex mutex;
  SessionRecord record;
  std::atomic<bool> quitting{false};  // read and written without the mutex
};

}  // namespace lirn::desktop
