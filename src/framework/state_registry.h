#pragma once

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lirn::framework {

// Type-keyed registry of the program's managed states. A state is created
// once and lives as long as its registry; the process's registry is never
// destroyed, so threads that still hold a state at exit never touch freed
// memory. A registry that is destroyed (a test's) deletes its states, the
// last registered first, each while the earlier ones can still be found.
// Lookups are safe from any thread.
class StateRegistry {
 public:
  StateRegistry() = default;
  StateRegistry(const StateRegistry&) = delete;
  StateRegistry& operator=(const StateRegistry&) = delete;
  ~StateRegistry();

  // Registers a new T built from `args`. Registering the same type twice is
  // a programming error: it logs and aborts the process.
  template <class T, class... Args>
  T& manage(Args&&... args) {
    T* state = new T(std::forward<Args>(args)...);
    if (!insert(typeid(T), owned(state))) {
      abort_duplicate(typeid(T).name());
    }
    return *state;
  }

  // Like manage(), but reports a duplicate with false (the state passed in
  // is then deleted). For tests and callers that handle the error.
  template <class T>
  bool try_manage(std::unique_ptr<T> state) {
    return insert(typeid(T), owned(state.release()));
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
  using Owned = std::unique_ptr<void, void (*)(void*)>;
  template <class T>
  static Owned owned(T* state) {
    return Owned(state, [](void* p) { delete static_cast<T*>(p); });
  }
  bool insert(std::type_index type, Owned state);
  void* find(std::type_index type) const;
  [[noreturn]] static void abort_duplicate(const char* type_name);

  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, Owned> states_;
  std::vector<std::type_index> order_;  // of registration
};

// The registry of this process (created on first use, never destroyed).
StateRegistry& states();

// The text a command gets when a state it reads was never registered.
std::string missing_state_error(std::string_view key, std::string_view command);

}  // namespace lirn::framework
