#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace lirn::desktop {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Runs `work` on a new thread with the given name (at most 15 characters
// are kept) and stack size, and waits for it. Fails only when the thread
// cannot be created.
std::expected<void, std::string> run_on_named_thread(const std::string& name,
                                                     std::size_t stack_size,
                                                     std::function<void()> work);

}  // namespace lirn::desktop
