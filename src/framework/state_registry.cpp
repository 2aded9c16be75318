#include "framework/state_registry.h"

#include <fmt/format.h>

#include "common/log.h"

namespace lirn::framework {

StateRegistry::~StateRegistry() {
  // One at a time and outside the lock: a state's destructor may join a
  // thread that still looks up the states registered before it.
  for (auto type = order_.rbegin(); type != order_.rend(); ++type) {
    Owned state(nullptr, [](void*) {});
    {
      std::lock_guard lock(mutex_);
      auto found = states_.find(*type);
      state = std::move(found->second);
      states_.erase(found);
    }
  }
}

bool StateRegistry::insert(std::type_index type, Owned state) {
  std::lock_guard lock(mutex_);
  // A refused state is deleted once the lock is let go: its destructor may
  // look states up.
  if (states_.contains(type)) return false;
  states_.emplace(type, std::move(state));
  order_.push_back(type);
  return true;
}

void* StateRegistry::find(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = states_.find(type);
  return it == states_.end() ? nullptr : it->second.get();
}

void StateRegistry::abort_duplicate(const char* type_name) {
  log_line(fmt::format("state of type {} is already managed; aborting start-up", type_name));
  std::abort();
}

StateRegistry& states() {
  static StateRegistry* registry = new StateRegistry();  // never destroyed
  return *registry;
}

std::string missing_state_error(std::string_view key, std::string_view command) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. The state must be registered "
      "before this command is used",
      key, command);
}

}  // namespace lirn::framework
