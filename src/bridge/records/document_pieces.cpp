/*
 * Reads a registered note twice through one descriptor: open() reads it whole to check, hash and
 * measure it, and next() reads it again to hand the bytes out. Both use read_at with explicit
 * offsets, so the descriptor's own position plays no part. The size found first bounds the second
 * reading, and after the last byte check_unchanged() decides whether next() ends with an empty
 * piece or an error. A caller must therefore go on until that empty piece; having received size()
 * bytes proves nothing yet.
 */
#include "bridge/records/document_pieces.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "bridge/records/document_operations.h"
#include "common/paths.h"
#include "common/time.h"
#include "common/utf8.h"

namespace lirn::bridge {
namespace {

using Kind = DocumentRegistryError::Kind;

// Reads errno, so it has to run straight after the failed call, before another call can overwrite
// it.
std::string errno_text() { return io_error_text(std::error_code(errno, std::generic_category())); }

// Up to `want` bytes at `offset` into `buffer`; fewer only at the end.
std::expected<std::size_t, std::string> read_at(int fd, std::string& buffer, std::uint64_t offset,
                                                std::size_t want) {
  buffer.resize(want);
  std::size_t have = 0;
  while (have < want) {
    // pread may return less than asked, so the loop goes on at `offset + have`; an interrupted
    // call is retried and 0 means end of file.
    const ssize_t n =
        ::pread(fd, buffer.data() + have, want - have, static_cast<off_t>(offset + have));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text());
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  buffer.resize(have);
  return have;
}

}  // namespace

std::expected<DocumentPieces, DocumentRegistryError> DocumentPieces::open(
    const DocumentRegistry& registry, std::string_view token,
    const std::function<void(std::string_view)>& scan) {
  auto entry = lookup_document(registry, token);
  if (!entry) return std::unexpected(entry.error());
  struct stat st {};
  auto fd = open_document_file(*entry, st);
  if (!fd) return std::unexpected(std::move(fd.error()));
  DocumentPieces pieces;
  // Ownership passes to `pieces` here, so each later error return closes the descriptor through
  // the destructor.
  pieces.fd_ = *fd;
  pieces.document_.displayName = entry->displayName;
  pieces.document_.displayPath = entry->displayPath;
  pieces.document_.kind = entry->kind;

  // A write that lands during the first reading moves the identity; the
  // reading then starts over once, hashing, which covers a save that was
  // finishing.
  for (int attempt = 0;; ++attempt) {
    const FileIdentity before = file_identity(st);
    const auto known = attempt == 0 ? document_hash_cache().find(before) : std::nullopt;
    crypto::Sha256Stream hash;
    // One checker spans all pieces of a reading, since a multi-byte character can straddle a piece
    // boundary.
    Utf8Check utf8;
    std::uint64_t size = 0;
    for (;;) {
      auto n = read_at(pieces.fd_, pieces.buffer_, size, kPieceBytes);
      if (!n) return std::unexpected(DocumentRegistryError{Kind::ReadFailed, n.error(), {}});
      if (*n == 0) break;
      const std::string_view piece = pieces.buffer_;
      if (!utf8.feed(piece)) return std::unexpected(content_not_utf8_error());
      if (!known) hash.update(piece);
      scan(piece);
      size += *n;
    }
    if (!utf8.finish()) return std::unexpected(content_not_utf8_error());
    struct stat after {};
    if (::fstat(pieces.fd_, &after) != 0) {
      return std::unexpected(DocumentRegistryError{Kind::StatFailed, errno_text(), {}});
    }
    // Stable means that the identity did not move and that the bytes counted equal the size fstat
    // reports.
    const bool stable =
        file_identity(after) == before && static_cast<std::uint64_t>(after.st_size) == size;
    if (!stable && attempt == 0) {
      st = after;
      continue;  // `scan` hears no more of it: callers size from the last reading
    }
    // An unstable second attempt is accepted too: `rehash_` then makes the second reading prove
    // itself against this hash.
    pieces.identity_ = file_identity(after);
    pieces.size_ = size;
    pieces.document_.hash = known ? *known : hash.finish_hex();
    pieces.document_.mtime = unix_ms_from_timespec(after.st_mtim).value_or(0);
    const std::int64_t now = file_clock_now_ns();
    // Only a freshly computed hash of a file that held still is cached; otherwise the bytes hashed
    // might not belong to this identity.
    if (stable && !known)
      document_hash_cache().remember(pieces.identity_, pieces.document_.hash, now);
    pieces.rehash_ = !stable || now - pieces.identity_.ctime_ns < FileHashCache::kSettledNs;
    break;
  }
  pieces.buffer_.clear();
  return pieces;
}

DocumentPieces::~DocumentPieces() {
  if (fd_ >= 0) ::close(fd_);
}

// Leaves -1 behind, which the destructor skips, so the descriptor is closed once.
DocumentPieces::DocumentPieces(DocumentPieces&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      identity_(other.identity_),
      size_(other.size_),
      offset_(other.offset_),
      rehash_(other.rehash_),
      again_(std::move(other.again_)),
      buffer_(std::move(other.buffer_)),
      document_(std::move(other.document_)),
      checked_(other.checked_) {}

// Swaps the descriptors instead of closing one: the descriptor held before goes to `other`, whose
// destructor closes it.
DocumentPieces& DocumentPieces::operator=(DocumentPieces&& other) noexcept {
  if (this != &other) {
    std::swap(fd_, other.fd_);
    identity_ = other.identity_;
    size_ = other.size_;
    offset_ = other.offset_;
    rehash_ = other.rehash_;
    again_ = std::move(other.again_);
    buffer_ = std::move(other.buffer_);
    document_ = std::move(other.document_);
    checked_ = other.checked_;
  }
  return *this;
}

std::expected<void, std::string> DocumentPieces::check_unchanged() {
  struct stat now {};
  if (::fstat(fd_, &now) != 0) return std::unexpected(errno_text());
  const FileIdentity identity = file_identity(now);
  const std::string changed = "the note changed while it was sent";
  if (identity.size != identity_.size || identity.mtime_ns != identity_.mtime_ns) {
    return std::unexpected(changed);
  }
  if (rehash_) {
    if (again_.finish_hex() != document_.hash) return std::unexpected(changed);
    return {};
  }
  if (identity.ctime_ns == identity_.ctime_ns) return {};
  // Settled, with only its change time moved (a rename over it, say): its
  // bytes are read once more to be sure.
  crypto::Sha256Stream hash;
  // Reusing buffer_ is fine here: next() has no more bytes to return from it.
  for (std::uint64_t at = 0; at < size_;) {
    auto n = read_at(fd_, buffer_, at,
                     static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, size_ - at)));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return std::unexpected(changed);
    hash.update(buffer_);
    at += *n;
  }
  if (hash.finish_hex() != document_.hash) return std::unexpected(changed);
  return {};
}

std::expected<std::string_view, std::string> DocumentPieces::next() {
  if (checked_) return std::string_view{};
  // A 100000-byte note goes out as 65536 and 34464 bytes, then reaches this check; an empty one
  // gets here on the first call.
  if (offset_ == size_) {
    if (auto unchanged = check_unchanged(); !unchanged) return std::unexpected(unchanged.error());
    checked_ = true;
    return std::string_view{};
  }
  // Capped at the size first read, so bytes appended since are not sent; check_unchanged() notices
  // the new size.
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, size_ - offset_));
  auto n = read_at(fd_, buffer_, offset_, want);
  if (!n) return std::unexpected(std::move(n.error()));
  if (*n == 0) return std::unexpected(std::string("the note was cut short while it was sent"));
  offset_ += *n;
  if (rehash_) again_.update(buffer_);
  return std::string_view(buffer_);
}

}  // namespace lirn::bridge
