#pragma once

#include <string_view>

namespace lirn::crypto {

// Compares a presented secret or proof with the expected one in time that does
// not depend on where they differ. Only the lengths may leak, which are public
// (secrets and proofs have fixed forms).
bool constant_time_equals(std::string_view presented, std::string_view expected);

}  // namespace lirn::crypto
