#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace lirn {

// The message of a caught exception: what() of a standard exception, else
// `fallback`. Meant for `catch (...)` at a module's edge.
std::string exception_text(std::exception_ptr error, std::string_view fallback = "unknown error");

}  // namespace lirn
