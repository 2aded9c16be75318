/*
 * Turns plain values into compact JSON texts. Strings and lists go through a writer that does the
 * quoting, escaping and commas, while a bool is picked from two literals that are already valid
 * JSON.
 */
#include "desktop/dispatch/results.h"

#include "common/json/writer.h"

namespace lirn::desktop {
namespace {

// Compact writing into memory cannot fail.
std::string finish(json::Writer&& writer) { return *std::move(writer).finish(); }

}  // namespace

std::string bool_json(bool value) { return value ? "true" : "false"; }

std::string string_json(std::string_view text) {
  auto writer = json::Writer::compact();
  writer.string(text);
  return finish(std::move(writer));
}

std::string string_list_json(const std::vector<std::string>& texts) {
  auto writer = json::Writer::compact();
  writer.begin_array();
  for (const auto& text : texts) writer.string(text);
  writer.end_array();
  return finish(std::move(writer));
}

}  // namespace lirn::desktop
