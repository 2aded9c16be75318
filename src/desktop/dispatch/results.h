#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lirn::desktop {

// Compact JSON texts of the results the shell itself answers with.
std::string bool_json(bool value);
std::string string_json(std::string_view text);
std::string string_list_json(const std::vector<std::string>& texts);

}  // namespace lirn::desktop
