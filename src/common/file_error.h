#pragma once

// A failed file-system call: its kind, for callers that branch on it, and a
// text for people. The kind comes from errno alone, never from the text, so
// a translated C library or a path that happens to read "permission" cannot
// change it.

#include <fmt/format.h>

#include <ostream>
#include <string>
#include <string_view>

namespace lirn {

enum class FileErrorKind { not_found, permission, no_space, exists, busy, other };

// "not-found", "permission", "no-space", "exists", "busy", "other".
std::string_view file_error_kind_name(FileErrorKind kind);

FileErrorKind file_error_kind_of(int err);

struct FileError {
  FileErrorKind kind = FileErrorKind::other;
  std::string message;

  // "{step} {path}: {the system's description of err}".
  static FileError from_errno(std::string_view step, std::string_view path, int err);
  // A failure with no errno behind it.
  static FileError other(std::string message) { return {FileErrorKind::other, std::move(message)}; }

  // Where the error is only shown, it is its text.
  operator const std::string&() const { return message; }
};

inline bool operator==(const FileError& e, std::string_view text) { return e.message == text; }
inline std::string operator+(std::string text, const FileError& e) { return text += e.message; }
inline std::ostream& operator<<(std::ostream& out, const FileError& e) { return out << e.message; }

}  // namespace lirn

template <>
struct fmt::formatter<lirn::FileError> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const lirn::FileError& e, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};
