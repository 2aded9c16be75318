#pragma once
// The resolved permission table for "plugin:NAME|command" calls.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirn::framework {

struct Grant {
  std::string window_pattern;  // "main", "pdf-export-*"
  std::string capability;      // the capability that gave it
  // Scope values this grant allows (for example {"path","**"}), empty when
  // the permission carries no scope.
  std::vector<std::pair<std::string, std::string>> scope_allow;
};

class PermissionTable {
 public:
  // `key` is "plugin:NAME|command".
  void add(std::string key, Grant grant);
  void add_global_scope(std::string plugin, std::string kind, std::string value);

  // The grants for a call from a page of window `label`; empty means the
  // call is refused. `local_origin` is whether the page is one of our own
  // (the app origin): remote content gets no grant.
  std::vector<const Grant*> check(std::string_view key, std::string_view label,
                                  bool local_origin) const;
  // Values of kind `kind` of a plugin's global scope (opener URL patterns).
  std::vector<std::string> global_scope(std::string_view plugin, std::string_view kind) const;
  std::size_t key_count() const { return grants_.size(); }

 private:
  std::map<std::string, std::vector<Grant>, std::less<>> grants_;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>> global_;
};

// Glob match where "*" stands for any run of characters (also none).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace lirn::framework
