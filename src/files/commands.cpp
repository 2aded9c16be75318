/*
 * Bodies of the file commands: each calls a helper and turns its result into an Answer, holding
 * either JSON text or an error message. Tree reads and trash moves also convert exceptions into
 * error messages. Revealing and copying go through desktop_hooks(), so those hooks must be
 * installed before the commands can use them.
 */
#include "files/commands.h"

#include <cstdlib>
#include <exception>
#include <string_view>

#include "common/json/writer.h"
#include "common/log.h"
#include "common/test_switch.h"
#include "files/default_markdown_app.h"
#include "files/desktop_hooks.h"
#include "files/link_targets.h"
#include "files/reveal.h"
#include "files/trash.h"
#include "files/workspace_tree.h"

namespace lirn::files::commands {
namespace {

std::string optional_text_json(const std::optional<std::string>& text) {
  auto writer = json::Writer::compact();
  if (text) {
    writer.string(*text);
  } else {
    writer.null();
  }
  return std::string(writer.bytes());
}

// Keeps two outcomes apart: a failed check is an error, while a check that succeeds without a path
// answers null.
Answer target_answer(TargetCheck check) {
  if (!check) return std::unexpected(std::move(check).error());
  return optional_text_json(*check);
}

// Whole-program tests check which folders the sidebar asks for.
bool log_tree_reads() {
  // The switch is read once, on the first call, so changing it later in the process has no effect.
  static const bool on = test_switch_on("LIRN_TEST_LOG_TREE_READS");
  return on;
}

// The status is queried afresh on each call, with nothing cached here.
std::string status_json() {
  auto writer = json::Writer::compact();
  write_default_markdown_app_status(writer, default_markdown_app_status());
  return std::string(writer.bytes());
}

}  // namespace

Answer read_workspace_tree(std::string_view root) {
  if (log_tree_reads()) log_line_prefixed("[lirn-test] read_workspace_tree ", root);
  try {
    auto tree = build_workspace_tree(root);
    if (!tree) return std::unexpected(std::move(tree).error());
    return workspace_tree_json(*tree);
  } catch (const std::exception& e) {
    // The prefix marks an exception; an error returned by build_workspace_tree is passed on
    // unchanged.
    return std::unexpected(std::string(kTreeTaskFailed) + e.what());
  }
}

Answer move_to_trash(std::string_view path, const platform::Environment& env) {
  try {
    auto moved = move_path_to_trash(path, env);
    if (!moved) return std::unexpected(std::move(moved).error());
    // Success carries no data, so the answer is the JSON literal null as text, not an empty
    // string.
    return std::string("null");
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Failed to move to trash: ") + e.what());
  }
}

Answer reveal_in_finder(std::string_view path) {
  RevealOptions options;
  options.show_item = desktop_hooks().show_item;
  auto shown = reveal_path_in_file_manager(path, options);
  if (!shown) return std::unexpected(std::move(shown).error());
  return std::string("null");
}

Answer resolve_local_image(std::string_view resource_root, std::string_view target_path) {
  return target_answer(resolve_local_image_path(resource_root, target_path));
}

Answer resolve_markdown_link(std::string_view target_path) {
  return target_answer(resolve_markdown_link_target(target_path));
}

Answer copy_text_to_clipboard(std::string_view text) {
  auto copy = desktop_hooks().copy_text;
  // Tested first because calling an empty std::function would throw, and nothing here catches it.
  if (!copy) return std::unexpected(std::string(kClipboardUnavailable));
  if (auto copied = copy(text); !copied)
    return std::unexpected(std::string(kClipboardFailed) + copied.error());
  return std::string("null");
}

std::string get_default_markdown_app_status() { return status_json(); }

std::string make_lirn_default_markdown_app() { return status_json(); }

}  // namespace lirn::files::commands
