/*
 * Gives the text name of an index state and strips trailing slashes from a path, both as views
 * that allocate nothing.
 */
#include "workspace_index/status.h"

namespace lirn::workspace_index {

std::string_view index_state_name(IndexState state) {
  switch (state) {
    case IndexState::cold:
      return "cold";
    case IndexState::building:
      return "building";
    case IndexState::ready:
      return "ready";
    case IndexState::updating:
      return "updating";
    case IndexState::degraded:
      return "degraded";
  }
  // Reached only by a value outside the enumerators, such as one cast from 9.
  return "cold";
}

// The result points into the caller's text; "/" alone becomes empty.
std::string_view trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace lirn::workspace_index
