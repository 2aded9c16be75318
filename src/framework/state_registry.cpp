#include "framework/state_registry.h"

#include <fmt/format.h>

#include "common/log.h"

namespace lirn::framework {

bool StateRegistry::insert(std::type_index type, void* state) {
  std::lock_guard lock(mutex_);
  return states_.emplace(type, state).second;
}

void* StateRegistry::find(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = states_.find(type);
  return it == states_.end() ? nullptr : it->second;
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
