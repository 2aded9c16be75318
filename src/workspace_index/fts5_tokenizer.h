#pragma once

// One of FTS5's own tokenizers, found through a connection's FTS5 API, for
// text the index must cut or fold exactly as a full-text table does.

#include <sqlite3.h>

#include <expected>
#include <string_view>

#include "workspace_index/sqlite_connection.h"

namespace lirn::workspace_index {

class Fts5Tokenizer {
 public:
  Fts5Tokenizer() = default;
  ~Fts5Tokenizer();
  Fts5Tokenizer(const Fts5Tokenizer&) = delete;
  Fts5Tokenizer& operator=(const Fts5Tokenizer&) = delete;

  // `name` with its default options ("unicode61", "trigram").
  std::expected<void, SqliteFailure> open(Connection& conn, const char* name);

  // Calls `on_token` (FTS5's token callback) for each token of `text`.
  std::expected<void, SqliteFailure> tokenize(std::string_view text, void* context,
                                              int (*on_token)(void*, int, const char*, int, int,
                                                              int)) const;

 private:
  fts5_tokenizer api_{};
  ::Fts5Tokenizer* instance_ = nullptr;
};

}  // namespace lirn::workspace_index
