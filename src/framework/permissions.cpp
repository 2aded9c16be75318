/*
 * Decides which grants apply to a plugin call: they are filed under the command key, then filtered
 * by matching their window pattern against the calling label. Global scope values live in a
 * separate table by plugin and have no influence on that check.
 */
#include "framework/permissions.h"

namespace lirn::framework {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear enough for labels
  // and paths.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing; its place and the text position are kept for a retry.
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character. With *ab against aab, b fails on the
      // second a, so matching restarts there and succeeds.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void PermissionTable::add(std::string key, Grant grant) {
  grants_[std::move(key)].push_back(std::move(grant));
}

void PermissionTable::add_global_scope(std::string plugin, std::string kind, std::string value) {
  global_[std::move(plugin)].emplace_back(std::move(kind), std::move(value));
}

// The pointers lead into the table, so adding another grant under the same key may invalidate
// them.
std::vector<const Grant*> PermissionTable::check(std::string_view key, std::string_view label,
                                                 bool local_origin) const {
  std::vector<const Grant*> out;
  if (!local_origin) return out;
  auto it = grants_.find(key);
  if (it == grants_.end()) return out;
  for (const auto& g : it->second) {
    if (glob_match(g.window_pattern, label)) out.push_back(&g);
  }
  return out;
}

std::vector<std::string> PermissionTable::global_scope(std::string_view plugin,
                                                       std::string_view kind) const {
  std::vector<std::string> out;
  auto it = global_.find(plugin);
  if (it == global_.end()) return out;
  for (const auto& [k, v] : it->second) {
    if (k == kind) out.push_back(v);
  }
  return out;
}

}  // namespace lirn::framework
