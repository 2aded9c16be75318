#pragma once
// Small desktop services that other modules reach without including GTK.

#include <expected>
#include <string>
#include <string_view>

namespace lirn::framework {

// Puts `text` on the display's clipboard. Runs on the main thread (waits for
// it when called from another thread). Fails when there is no display.
std::expected<void, std::string> copy_text_to_clipboard(std::string_view text);

// Asks the session's file manager to show `path` selected
// (org.freedesktop.FileManager1.ShowItems). Fails when no file manager
// answers, so the caller can fall back to opening the parent folder.
std::expected<void, std::string> show_item_in_file_manager(std::string_view path);

}  // namespace lirn::framework
