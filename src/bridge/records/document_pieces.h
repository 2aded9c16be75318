#pragma once

// A registered note read for a reply that goes out in pieces, so that no
// reply holds a whole note however slowly its client reads.
//
// The note is read through once when it is opened: checked to be UTF-8,
// hashed (or its hash taken from document_hash_cache() when the file is
// unchanged since), and shown piece by piece to the caller, which sizes its
// reply from it. It is then read again, piece by piece from the same
// descriptor, as the reply goes out. A note replaced by a rename meanwhile
// is still the one read. A note written in place meanwhile is noticed and
// the pieces end in an error, so a reply never completes with bytes that do
// not match the hash and mtime it carries: a file written in the last few
// seconds is hashed again as it is sent (two writes within one clock tick
// can leave the same times), a settled one is checked by its times, which
// any later write moves, and hashed again only when its change time moved
// (a rename over it moves that too).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/records/document_registry.h"
#include "bridge/records/document_types.h"
#include "common/crypto/sha256.h"
#include "common/file_hash_cache.h"

namespace lirn::bridge {

class DocumentPieces {
 public:
  static constexpr std::size_t kPieceBytes = 64 * 1024;

  // lookup_document, the checks of read_document, then the first reading;
  // `scan` sees each of its pieces in order. The errors of read_document.
  static std::expected<DocumentPieces, DocumentRegistryError> open(
      const DocumentRegistry& registry, std::string_view token,
      const std::function<void(std::string_view)>& scan);

  ~DocumentPieces();
  DocumentPieces(DocumentPieces&& other) noexcept;
  DocumentPieces& operator=(DocumentPieces&& other) noexcept;
  DocumentPieces(const DocumentPieces&) = delete;
  DocumentPieces& operator=(const DocumentPieces&) = delete;

  // The note as the first reading found it, its content left empty.
  const DocumentState& document() const { return document_; }
  std::uint64_t size() const { return size_; }

  // The next piece of the second reading (valid until the next call); empty
  // once every byte was given and they match the first reading. Error: the
  // note changed in place since the first reading, or could not be read.
  std::expected<std::string_view, std::string> next();

 private:
  DocumentPieces() = default;
  // Whether the file holds what the first reading found, once the second
  // has ended.
  std::expected<void, std::string> check_unchanged();

  int fd_ = -1;
  FileIdentity identity_;
  std::uint64_t size_ = 0;
  std::uint64_t offset_ = 0;
  bool rehash_ = true;  // the second reading is hashed as it goes
  crypto::Sha256Stream again_;
  std::string buffer_;
  DocumentState document_;
  bool checked_ = false;
};

}  // namespace lirn::bridge
