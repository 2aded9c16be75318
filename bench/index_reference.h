#pragma once

// The substring stage beside a trigram table that keeps positions (full
// detail, ranked by FTS5's own bm25()), built from the index's bodies in a
// file of its own and reused while the index holds the same documents.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "workspace_index/search.h"
#include "workspace_index/sqlite_connection.h"

namespace lirn::bench {

class SubstringReference {
 public:
  // Opens or (re)builds `file` for the index `index_file`.
  static std::optional<SubstringReference> open(const std::filesystem::path& index_file,
                                                const std::filesystem::path& file);

  // The rows full detail gives for the query's substring terms (rank, then
  // rowid; `limit` rows), each rank as its bits.
  std::vector<std::pair<std::int64_t, std::uint64_t>> expected(
      const std::vector<std::string>& terms, std::int64_t limit);

  double build_seconds = 0;  // 0 when reused

 private:
  explicit SubstringReference(workspace_index::Connection conn) : conn_(std::move(conn)) {}
  workspace_index::Connection conn_;
};

}  // namespace lirn::bench
