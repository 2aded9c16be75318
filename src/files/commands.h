#pragma once

// The bodies of the file and default-Markdown-app IPC commands. The desktop
// dispatcher reads the wire arguments, calls these and sends the answer: a
// compact JSON text on success, the error text verbatim on failure. None of
// them throws; none keeps state between calls.

#include <expected>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace lirn::files::commands {

// Compact JSON, or the error text for the front end.
using Answer = std::expected<std::string, std::string>;

inline constexpr std::string_view kTreeTaskFailed = "read_workspace_tree task failed: ";
inline constexpr std::string_view kClipboardUnavailable = "The clipboard is not available.";
inline constexpr std::string_view kClipboardFailed = "Failed to copy to the clipboard: ";

// read_workspace_tree(root): blocking, run it as one job on the blocking pool.
// Answers WorkspaceTree: {"entries":[entry...],"toolDirs":["<joined path>"...]}
// with entry {"name","path","isDirectory"[,"mtimeMs" files][,"children" folders]}.
// Errors: "Failed to read workspace root: <os error>",
//         "Workspace root is not a directory: <root>",
//         "read_workspace_tree task failed: <reason>" (a fault inside the job;
//         the dispatcher uses the same prefix when the job itself is lost).
Answer read_workspace_tree(std::string_view root);

// move_to_trash(path): answers null. Error: "Failed to move to trash: <reason>".
Answer move_to_trash(std::string_view path,
                     const platform::Environment& env = platform::process_environment());

// reveal_in_finder(path): shows the item in the file manager through the
// installed show_item hook, else opens its parent folder with xdg-open; does
// not wait. Answers null. Error: "Failed to show in the file manager: <reason>".
Answer reveal_in_finder(std::string_view path);

// resolve_local_image(resourceRoot, targetPath): answers targetPath as sent
// (a JSON string) or null when nothing is there. Errors: see link_targets.h.
Answer resolve_local_image(std::string_view resource_root, std::string_view target_path);

// resolve_markdown_link(targetPath): answers targetPath as sent or null.
// Errors: see link_targets.h.
Answer resolve_markdown_link(std::string_view target_path);

// copy_text_to_clipboard(text): answers null once the installed copy_text hook
// has put the text on the clipboard (main thread). Without a hook (no desktop)
// the error is "The clipboard is not available."; when the hook fails it is
// "Failed to copy to the clipboard: " and its reason. On any error the front
// end falls back to the web clipboard.
Answer copy_text_to_clipboard(std::string_view text);

// get_default_markdown_app_status() and make_lirn_default_markdown_app():
// never fail and change nothing; both answer
// {"supported":false,"isDefault":false,"reason":"Default Markdown app is currently not available on
// this computer."}
std::string get_default_markdown_app_status();
std::string make_lirn_default_markdown_app();

}  // namespace lirn::files::commands
