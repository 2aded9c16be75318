#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "workspace_index/sqlite_connection.h"

namespace lirn::workspace_index {

// Token counts of every document in the two full-text tables, by rowid
// (-1 where a table has no such row): what ranking otherwise reads from the
// tables' size records one matched row at a time.
struct DocumentLengths {
  std::vector<std::int32_t> word, trigram;
};
std::expected<DocumentLengths, SqliteFailure> load_document_lengths(Connection& conn);
// Reads the counts of `ids` again, after a change of those documents.
std::expected<void, SqliteFailure> refresh_document_lengths(Connection& conn,
                                                            DocumentLengths& lengths,
                                                            const std::vector<std::int64_t>& ids);

}  // namespace lirn::workspace_index
