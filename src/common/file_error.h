#pragma once

// A failed file-system call: its kind, for callers that branch on it, and a
// text for people. The kind comes from errno alone, never from the text, so
// a translated C library or a path that happens to read "permission" cannot
// change it.

#include <fmt/format.h>

#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace lirn {

enum class FileErrorKind { not_found, permission, no_space, exists, busy, other };

// "not-found", "permission", "no-space", "exists", "busy", "other".
std::string_view file_error_kind_name(FileErrorKind kind);

FileErrorKind file_error_kind_of(int err);

struct FileError {
  FileErrorKind kind = FileErrorKind::other;
  std::string message;
  // The call that failed ("open", "read", ...) and its errno, for callers
  // that word the failure their own way; empty and 0 when no call failed.
  std::string step;
  int code = 0;

  FileError() = default;
  FileError(FileErrorKind k, std::string text, std::string failed_step = {}, int err = 0)
      : kind(k), message(std::move(text)), step(std::move(failed_step)), code(err) {}

  // "{step} {path}: {the system's description of err}".
  static FileError from_errno(std::string_view step, std::string_view path, int err);
  // A failure with no errno behind it.
  static FileError other(std::string message) { return {FileErrorKind::other, std::move(message)}; }

  // The errno as an error code, for callers that word it "... (os error N)".
  std::error_code os_code() const { return {code, std::generic_category()}; }
};

inline std::ostream& operator<<(std::ostream& out, const FileError& e) { return out << e.message; }

// The same result with the error as its text, for callers that only show it.
template <class T>
std::expected<T, std::string> error_as_text(std::expected<T, FileError> result) {
  if (!result) return std::unexpected(std::move(result.error().message));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace lirn

template <>
struct fmt::formatter<lirn::FileError> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const lirn::FileError& e, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};
