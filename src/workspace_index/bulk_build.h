#pragma once

// Reading the walked documents for a build, and filling the index with them
// in batches, each committed by the caller, so searches see a first build's
// documents as it goes. Reader threads read, decode, hash and extract the
// links of the next documents ahead of the writer.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workspace_index/store.h"
#include "workspace_index/walk.h"

namespace lirn::workspace_index {

// A file's bytes, or the errno that stopped the read.
std::expected<std::string, int> read_whole_file(const std::string& path);

// The document as the build indexes it: size and time from the metadata
// around the read, the body decoded (empty above kMaxIndexedBodyBytes).
// None when its metadata or contents cannot be read.
std::optional<DocumentUpsert> read_walked_document(const WalkedDocument& doc);

class ReadAhead;

// The documents a build has to write, in walk order, read ahead from the
// moment it is made.
class BulkFill {
 public:
  explicit BulkFill(std::vector<WalkedDocument> todo);
  ~BulkFill();
  BulkFill(const BulkFill&) = delete;
  BulkFill& operator=(const BulkFill&) = delete;

  // Writes the next documents inside the caller's transaction until
  // `batch_full` says so after a document, or none is left. `careful`: a
  // path may already be stored (another change wrote it, or the index was
  // not empty), so each goes through the ordinary upsert; otherwise each is
  // inserted as new. `stopped` is asked between documents; a stop gives
  // StaleGeneration. True when any document's rows were written.
  IndexResult<bool> fill_batch(Connection& writer, bool careful,
                               const std::function<bool()>& stopped,
                               const std::function<bool()>& batch_full);

  std::size_t done() const { return next_; }
  std::size_t total() const { return todo_.size(); }
  bool finished() const { return next_ >= todo_.size(); }

 private:
  std::vector<WalkedDocument> todo_;
  std::unique_ptr<ReadAhead> ahead_;
  std::size_t next_ = 0;
};

}  // namespace lirn::workspace_index
