/*
 * Obtains a tokenizer from FTS5 through a connection and runs it directly on text, outside any
 * table. A successful open must come before tokenize, which uses the function table and instance
 * that open stored; the destructor frees that instance.
 */
#include "workspace_index/fts5_tokenizer.h"

#include <string>

namespace lirn::workspace_index {

Fts5Tokenizer::~Fts5Tokenizer() {
  if (instance_) api_.xDelete(instance_);
}

std::expected<void, SqliteFailure> Fts5Tokenizer::open(Connection& conn, const char* name) {
  fts5_api* fts5 = nullptr;
  {
    auto stmt = conn.cached("SELECT fts5(?1)");
    if (!stmt) return std::unexpected(stmt.error());
    // FTS5 hands out its API by writing through a pointer bound with exactly this type name. The
    // write happens during the step, so `fts5` is checked only afterwards.
    sqlite3_bind_pointer(stmt->handle(), 1, static_cast<void*>(&fts5), "fts5_api_ptr", nullptr);
    if (auto r = stmt->step(); !r) return std::unexpected(r.error());
  }
  if (!fts5) return std::unexpected(SqliteFailure{SQLITE_ERROR, "fts5 is not available"});
  void* user = nullptr;
  if (fts5->xFindTokenizer(fts5, name, &user, &api_) != SQLITE_OK)
    return std::unexpected(SqliteFailure{SQLITE_ERROR, std::string(name) + " tokenizer not found"});
  if (api_.xCreate(user, nullptr, 0, &instance_) != SQLITE_OK) {
    // Cleared so that the destructor does not call xDelete for a tokenizer that was never created.
    instance_ = nullptr;
    return std::unexpected(
        SqliteFailure{SQLITE_ERROR, std::string(name) + " tokenizer could not be created"});
  }
  return {};
}

std::expected<void, SqliteFailure> Fts5Tokenizer::tokenize(std::string_view text, void* context,
                                                           int (*on_token)(void*, int, const char*,
                                                                           int, int, int)) const {
  // Empty text succeeds without a call to `on_token`.
  if (text.empty()) return {};
  const int rc = api_.xTokenize(instance_, context, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                static_cast<int>(text.size()), on_token);
  if (rc != SQLITE_OK) return std::unexpected(SqliteFailure{rc, "tokenizing a text failed"});
  return {};
}

}  // namespace lirn::workspace_index
