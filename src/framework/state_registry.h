#pragma once

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace lirn::framework {

// Type-keyed registry of the program's managed states. A state is created
// once and lives until the process ends: it is never destroyed, so detached
// threads that still hold a reference at exit never touch freed memory.
// Lookups are safe from any thread.
class StateRegistry {
 public:
  StateRegistry() = default;
  StateRegistry(const StateRegistry&) = delete;
  StateRegistry& operator=(const StateRegistry&) = delete;

  // Registers a new T built from `args`. Registering the same type twice is
  // a programming error: it logs and aborts the process.
  template <class T, class... Args>
  T& manage(Args&&... args) {
    T* state = new T(std::forward<Args>(args)...);  // process lifetime
    if (!insert(typeid(T), state)) {
      abort_duplicate(typeid(T).name());
    }
    return *state;
  }

  // Like manage(), but reports a duplicate with false (the state passed in
  // is then not kept). For tests and callers that handle the error.
  template <class T>
  bool try_manage(T* state) {
    return insert(typeid(T), state);
  }

  // The registered T, or nullptr.
  template <class T>
  T* try_get() const {
    return static_cast<T*>(find(typeid(T)));
  }

  template <class T>
  bool has() const {
    return find(typeid(T)) != nullptr;
  }

 private:
  bool insert(std::type_index type, void* state);
  void* find(std::type_index type) const;
  [[noreturn]] static void abort_duplicate(const char* type_name);

  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, void*> states_;
};

// The registry of this process (created on first use, never destroyed).
StateRegistry& states();

// The text a command gets when a state it reads was never registered.
std::string missing_state_error(std::string_view key, std::string_view command);

}  // namespace lirn::framework
