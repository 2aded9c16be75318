/*
 * Turns an errno into a FileError that holds a coarse kind to branch on, a readable message, and
 * the original step and number. Several errno values share one kind, so callers needing the exact
 * cause read the code.
 */
#include "common/file_error.h"

#include <cerrno>
#include <system_error>

namespace lirn {

std::string_view file_error_kind_name(FileErrorKind kind) {
  switch (kind) {
    case FileErrorKind::not_found:
      return "not-found";
    case FileErrorKind::permission:
      return "permission";
    case FileErrorKind::no_space:
      return "no-space";
    case FileErrorKind::exists:
      return "exists";
    case FileErrorKind::busy:
      return "busy";
    case FileErrorKind::other:
      // Leaves the switch, so this kind and a value outside the enum share the return below.
      break;
  }
  return "other";
}

FileErrorKind file_error_kind_of(int err) {
  switch (err) {
    case ENOENT:
    // A path that runs through something other than a directory cannot exist, so it counts as not
    // found.
    case ENOTDIR:
      return FileErrorKind::not_found;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileErrorKind::permission;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileErrorKind::no_space;
    case EEXIST:
    case ENOTEMPTY:
      return FileErrorKind::exists;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
      return FileErrorKind::busy;
    default:
      return FileErrorKind::other;
  }
}

FileError FileError::from_errno(std::string_view step, std::string_view path, int err) {
  return {file_error_kind_of(err),
          fmt::format("{} {}: {}", step, path, std::system_category().message(err)),
          std::string(step), err};
}

}  // namespace lirn
