/*
 * Reads both variables on each call; unset, empty or any text but "1" counts as off.
 */
#include "common/test_switch.h"

#include <cstdlib>
#include <string_view>

namespace lirn {

bool test_switch_on(const char* name) {
  auto is_one = [](const char* value) {
    return value != nullptr && std::string_view(value) == "1";
  };
  return is_one(std::getenv("LIRN_ALLOW_AUTOMATION")) && is_one(std::getenv(name));
}

}  // namespace lirn
