#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace lirn::desktop {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kPickerLabel = "picker";
inline constexpr std::string_view kAppRootUrl = "lirn://localhost/";

bool is_print_window(std::string_view label);

// Keeps ASCII letters, digits and "-._~/"; every other byte becomes %XX.
std::string encode_url_path_value(std::string_view text);

// The origin the main window's routes are built on: its current URL when it
// is one of our own pages, else the application root. Ends without "/".
std::expected<std::string, std::string> app_base_url(framework::Window* main);
std::expected<std::string, std::string> build_workspace_url(framework::Window* main,
                                                            std::string_view folder);

// An existing main window is shown and focused, not navigated; a missing one
// is created hidden on `url` with its reveal deadline. False when it could
// not be created.
bool ensure_main_window(framework::AppHandle& app, std::string_view url);
void focus_main_window(framework::AppHandle& app);
void show_library(framework::AppHandle& app);
// Registers and persists the folder even when navigating fails.
void open_workspace(framework::AppHandle& app, const std::string& folder);
void open_picked_folder(framework::AppHandle& app, const std::optional<std::string>& folder);

// The window-event handler: the main window's close becomes the quit
// handshake; destroyed windows leave the session and the reveal gate.
void handle_window_event(framework::AppHandle& app, framework::WindowEvent& event);

// A new page in the main window has not registered its listener yet, so
// handed-over documents wait for it.
void handle_page_load(framework::AppHandle& app, std::string_view label, std::string_view url);

// Reads last_session.json into the main window, or shows the library.
void restore_session(framework::AppHandle& app);

}  // namespace lirn::desktop
