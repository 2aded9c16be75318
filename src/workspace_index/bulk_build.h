#pragma once

// Reading the walked documents for a build, and filling an empty index with
// them. A bulk fill spreads the work over threads while keeping the result
// that of inserting the documents one by one in walk order: reader threads
// read, decode, hash and extract the links of the next documents ahead of
// the writer; the full-text tables, most of the cost of an insert, are
// filled in parts on threads of their own, each a connection on a scratch
// file beside the index holding a share of the documents, and the parts are
// joined into the index inside the writer's transaction, so a failure or a
// stop anywhere rolls the whole build back.

#include <expected>
#include <functional>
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

// What joining the full-text tables' parts found, both tables together.
struct TextJoin {
  unsigned parts = 0;
  unsigned segments = 0;
  unsigned unfinished_merges = 0;  // left as plain segments (none once optimized)
};

// For tests: runs on each part's scratch connection once it is set up.
void set_part_hook(std::function<void(Connection&, unsigned part)> hook);

// One bulk fill of an empty index. Made before the writer's transaction
// begins (the scratch files are attached to the writer then), `fill` runs
// inside it, and the fill is destroyed after the commit or rollback.
class BulkFill {
 public:
  BulkFill(Connection& writer, std::filesystem::path index_file);
  ~BulkFill();
  BulkFill(const BulkFill&) = delete;
  BulkFill& operator=(const BulkFill&) = delete;

  // Inserts every readable walked document, in walk order, into the index
  // whose `documents` table is empty. `stopped` is asked between documents;
  // a stop gives StaleGeneration. True when any document was inserted.
  IndexResult<bool> fill(const std::vector<WalkedDocument>& walked,
                         const std::function<bool()>& stopped);

  // The full-text rows were copied from the scratch files: the writer's own
  // full-text caches may not match the file, so it is to be reopened once
  // the transaction is over (either way).
  bool writer_needs_reopen() const { return copied_; }

  // Once the fill is over: how the parts were joined (no parts: nothing).
  const TextJoin& join() const { return join_; }

 private:
  Connection& writer_;
  std::filesystem::path index_file_;
  const unsigned parts_;
  unsigned attached_ = 0;
  bool copied_ = false;
  TextJoin join_;
  std::vector<Connection> sides_;  // until the fill hands them to their threads
};

}  // namespace lirn::workspace_index
