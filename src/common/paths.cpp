/*
 * Splits, compares, joins and shortens slash-separated paths, mostly as plain text: only
 * canonicalize asks the file system and only home_dir reads the environment. Most functions build
 * on raw_components, which reduces a path to its named parts. Comparison works on the raw bytes of
 * those parts, and utf8_lossy is applied only to names meant for output.
 */
#include "common/paths.h"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/utf8.h"

namespace lirn {
namespace {

// Raw components of `path`, keeping ".." but dropping empty and "." ones.
std::vector<std::string_view> raw_components(std::string_view path) {
  // The parts are views into path and must not outlive its text. "/a//./b/" gives "a" and "b", so
  // whether the path was absolute is lost here.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") out.push_back(part);
    i = j + 1;
  }
  return out;
}

}  // namespace

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::vector<std::string> normal_path_components(std::string_view path) {
  std::vector<std::string> out;
  for (std::string_view part : raw_components(path)) {
    if (part == "..") continue;
    out.push_back(utf8_lossy(part));
  }
  return out;
}

// Compares whole components, so "/a/bc" does not start with "/a/b". A ".." is matched literally,
// not resolved.
bool path_starts_with(std::string_view path, std::string_view prefix) {
  if (is_absolute_path(path) != is_absolute_path(prefix)) return false;
  const auto a = raw_components(path);
  const auto b = raw_components(prefix);
  if (b.size() > a.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

std::optional<std::string> final_component(std::string_view path) {
  const auto parts = raw_components(path);
  // "/a/." still ends in "a", but "/a/.." names no entry of its own.
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

std::optional<std::string> parent_path(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // Must come before the slash == 0 test, or "/" would be its own parent and a walk upwards would
  // never end.
  if (path.size() == 1) return std::nullopt;  // "/" itself
  if (slash == 0) return std::string("/");
  return std::string(path.substr(0, slash));
}

std::string join_path(std::string_view base, std::string_view rel) {
  std::string out(base);
  // An absolute rel does not replace base: "/a" and "/b" give "/a//b".
  if (out.empty() || out.back() != '/') out += '/';
  out += rel;
  return out;
}

std::expected<std::string, std::error_code> canonicalize(std::string_view path) {
  const std::string input(path);
  char buffer[PATH_MAX];
  // realpath resolves links and ".." and fails when the path does not exist; it needs the
  // terminated copy in input.
  if (::realpath(input.c_str(), buffer) == nullptr) {
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  return std::string(buffer);
}

std::optional<std::string> home_dir() {
  for (const char* name : {"USERPROFILE", "HOME"}) {
    if (const char* value = std::getenv(name); value != nullptr) return std::string(value);
  }
  return std::nullopt;
}

std::string display_name_for(std::string_view canonical) {
  const auto name = final_component(canonical);
  return name ? utf8_lossy(*name) : std::string("Untitled.md");
}

// With home "/home/u", "/home/u/docs/a.md" skips two components and gives "~/docs/a.md", and home
// itself gives "~". Elsewhere the last two names are kept: "/srv/x/y.md" gives "x/y.md".
std::string display_path_for(std::string_view canonical, const std::optional<std::string>& home) {
  if (home && path_starts_with(canonical, *home)) {
    const auto all = raw_components(canonical);
    const auto skip = raw_components(*home).size();
    std::string out;
    for (std::size_t i = skip; i < all.size(); ++i) {
      if (all[i] == "..") continue;
      out += out.empty() ? "~/" : "/";
      out += utf8_lossy(all[i]);
    }
    return out.empty() ? std::string("~") : out;
  }
  const auto names = normal_path_components(canonical);
  // Reached for "/", which has no names and so gets the fallback title.
  if (names.empty()) return display_name_for(canonical);
  if (names.size() == 1) return names.front();
  return names[names.size() - 2] + "/" + names.back();
}

std::string io_error_text(const std::error_code& error) {
  // Only these two categories carry errno numbers that strerror can name; others supply their own
  // message.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    return fmt::format("{} (os error {})", std::strerror(error.value()), error.value());
  }
  return error.message();
}

}  // namespace lirn
