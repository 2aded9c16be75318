/*
 * Keeps the rows of a document in step across `documents`, the two full-text tables,
 * `word_fold_differs` and `links`, all tied by the document id. An upsert hashes the indexed body,
 * compares it with the stored row, and rewrites the text and link rows only if body or name
 * changed. Removal and renaming first collect the ids concerned, then change the rows id by id.
 * Errors are passed up at once with earlier writes left in place, so these steps depend on the
 * surrounding transaction to undo them.
 */
#include "workspace_index/store.h"

#include <cstring>

#include "common/crypto/sha256.h"
#include "workspace_index/links.h"
#include "workspace_index/trigram_fold.h"
#include "workspace_index/trigram_totals.h"

namespace lirn::workspace_index {
namespace {

IndexError fail(const SqliteFailure& f) { return IndexError::sqlite(f); }

// The SQL must take the id as ?1. Matching no row counts as success, so the deletes can run for an
// id that has nothing in that table.
IndexResult<void> run_with_id(Connection& conn, const char* sql, std::int64_t id) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(fail(stmt.error()));
  stmt->bind(1, id);
  if (auto r = stmt->run(); !r) return std::unexpected(fail(r.error()));
  return {};
}

// Clears an id from the tables that hold it; a new table keyed by document id has to be added
// here, or its rows would outlive the document. The trigram row goes through `delete_trigram_row`
// instead of a plain DELETE.
IndexResult<void> delete_rows_by_id(Connection& conn, std::int64_t id) {
  if (auto r = run_with_id(conn, "DELETE FROM docs_fts WHERE rowid = ?1", id); !r) return r;
  if (auto r = delete_trigram_row(conn, id); !r) return std::unexpected(fail(r.error()));
  for (const char* sql :
       {"DELETE FROM links WHERE source_id = ?1", "DELETE FROM word_fold_differs WHERE id = ?1",
        "DELETE FROM documents WHERE id = ?1"}) {
    if (auto r = run_with_id(conn, sql, id); !r) return r;
  }
  return {};
}

// A document id just drawn has no rows to replace: deleting them first would
// cost a lookup in every trigram segment for nothing.
IndexResult<void> write_fts_rows(Connection& conn, std::int64_t id, std::string_view name,
                                 std::string_view body, bool fresh_id = false) {
  // The old row is deleted first because a plain INSERT on a rowid already in use fails.
  if (!fresh_id)
    if (auto r = run_with_id(conn, "DELETE FROM docs_fts WHERE rowid = ?1", id); !r) return r;
  {
    auto ins = conn.cached("INSERT INTO docs_fts (rowid, name, body) VALUES (?1, ?2, ?3)");
    if (!ins) return std::unexpected(fail(ins.error()));
    ins->bind(1, id).bind(2, name).bind(3, body);
    if (auto r = ins->run(); !r) return std::unexpected(fail(r.error()));
  }
  if (!fresh_id)
    if (auto r = delete_trigram_row(conn, id); !r) return std::unexpected(fail(r.error()));
  {
    auto ins = conn.cached("INSERT INTO docs_trigram (rowid, name, body) VALUES (?1, ?2, ?3)");
    if (!ins) return std::unexpected(fail(ins.error()));
    ins->bind(1, id).bind(2, name).bind(3, body);
    if (auto r = ins->run(); !r) return std::unexpected(fail(r.error()));
  }
  // The document is marked if either its name or its body fails the match, so the loop can stop at
  // the first mismatch.
  bool same = true;
  for (std::string_view text : {name, body}) {
    auto r = word_terms_match_folded_text(conn, text);
    if (!r) return std::unexpected(fail(r.error()));
    if (!(same = *r)) break;
  }
  // A rewritten document that now matches loses any mark from its earlier text. A fresh one that
  // matches has no mark to remove and falls through without touching the table.
  if (!fresh_id && same)
    return run_with_id(conn, "DELETE FROM word_fold_differs WHERE id = ?1", id);
  // OR IGNORE covers a rewritten document whose id is already marked.
  if (!same)
    return run_with_id(conn, "INSERT OR IGNORE INTO word_fold_differs (id) VALUES (?1)", id);
  return {};
}

IndexResult<void> insert_links(Connection& conn, std::int64_t id,
                               const std::vector<ExtractedLink>& links) {
  // Each pass hands the statement back to the cache at its end, so the next pass finds it there
  // and the SQL is prepared at most once for the whole list.
  for (const auto& link : links) {
    auto ins = conn.cached(
        "INSERT OR IGNORE INTO links (source_id, target_key, line_no)\n"
        "         VALUES (?1, ?2, ?3)");
    if (!ins) return std::unexpected(fail(ins.error()));
    ins->bind(1, id).bind(2, link.target_key).bind(3, static_cast<std::int64_t>(link.line_no));
    if (auto r = ins->run(); !r) return std::unexpected(fail(r.error()));
  }
  return {};
}

// "a/b.md" gives "b.md", and a path without a slash is returned whole.
std::string_view last_segment(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The digest must be that of the indexed body, since `upsert_document_rows` later compares against
// it. A missing `mtime_ms` is stored as NULL, and `size` is taken from the caller, not measured
// from the body.
IndexResult<std::int64_t> insert_document_row(Connection& conn, const DocumentUpsert& doc,
                                              const crypto::Sha256Digest& digest) {
  auto ins = conn.cached(
      "INSERT INTO documents (rel_path, name, mtime_ms, size, content_hash)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!ins) return std::unexpected(fail(ins.error()));
  ins->bind(1, doc.rel_path)
      .bind(2, doc.name)
      .bind(3, doc.mtime_ms)
      .bind(4, doc.size)
      .bind_blob(5, digest);
  if (auto r = ins->run(); !r) return std::unexpected(fail(r.error()));
  // Has to be read before any other insert on this connection, because the full-text and link
  // inserts that follow may change it.
  return conn.last_insert_rowid();
}

}  // namespace

// The outer result carries a SQLite failure; an empty optional inside a success means that the
// path is not stored.
IndexResult<std::optional<std::int64_t>> find_document_id(Connection& conn,
                                                          std::string_view rel_path) {
  auto stmt = conn.cached("SELECT id FROM documents WHERE rel_path = ?1");
  if (!stmt) return std::unexpected(fail(stmt.error()));
  stmt->bind(1, rel_path);
  auto row = stmt->step();
  if (!row) return std::unexpected(fail(row.error()));
  if (!*row) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{stmt->column_int(0)};
}

IndexResult<bool> delete_document_rows(Connection& conn, std::string_view rel_path) {
  auto id = find_document_id(conn, rel_path);
  if (!id) return std::unexpected(id.error());
  if (!*id) return false;
  if (auto r = delete_rows_by_id(conn, **id); !r) return std::unexpected(r.error());
  return true;
}

// SQLite transactions do not nest, so this fails if one is already open on the connection;
// `delete_document_rows` is the form to use there.
IndexResult<bool> remove_document(Connection& conn, std::string_view rel_path) {
  return in_transaction<bool>(conn, [&] { return delete_document_rows(conn, rel_path); });
}

IndexResult<bool> upsert_document_rows(Connection& conn, const DocumentUpsert& doc) {
  // The limit is inclusive: 8,388,608 bytes are still indexed, one more gives an empty body. The
  // digest below is taken after this cut, so an oversized file that changes but stays oversized
  // under the same name counts as unchanged, and only its time and size are updated.
  const std::string_view body =
      doc.body.size() <= kMaxIndexedBodyBytes ? std::string_view(doc.body) : std::string_view();
  const crypto::Sha256Digest digest = crypto::sha256(body);

  std::optional<std::int64_t> existing;
  {
    auto stmt = conn.cached("SELECT id, content_hash, name FROM documents WHERE rel_path = ?1");
    if (!stmt) return std::unexpected(fail(stmt.error()));
    stmt->bind(1, doc.rel_path);
    auto row = stmt->step();
    if (!row) return std::unexpected(fail(row.error()));
    if (*row) {
      existing = stmt->column_int(0);
      // This span points into the current row and is usable only until the statement is stepped
      // again or released.
      auto hash = stmt->column_blob(1);
      // The size is compared before memcmp, so a NULL or short stored hash counts as changed and
      // is not read past its end. The name takes part because it is a column of both full-text
      // tables.
      bool unchanged = hash.size() == digest.size() &&
                       std::memcmp(hash.data(), digest.data(), digest.size()) == 0 &&
                       stmt->column_text_view(2) == doc.name;
      if (unchanged) {
        std::int64_t id = *existing;
        stmt = {};
        auto upd = conn.cached("UPDATE documents SET mtime_ms = ?1, size = ?2 WHERE id = ?3");
        if (!upd) return std::unexpected(fail(upd.error()));
        upd->bind(1, doc.mtime_ms).bind(2, doc.size).bind(3, id);
        if (auto r = upd->run(); !r) return std::unexpected(fail(r.error()));
        return false;
      }
    }
  }

  std::int64_t id = 0;
  if (existing) {
    // The id is kept, so rows elsewhere that refer to this document stay valid.
    id = *existing;
    auto upd = conn.cached(
        "UPDATE documents SET name = ?1, mtime_ms = ?2, size = ?3, content_hash = ?4\n"
        "             WHERE id = ?5");
    if (!upd) return std::unexpected(fail(upd.error()));
    upd->bind(1, doc.name).bind(2, doc.mtime_ms).bind(3, doc.size).bind_blob(4, digest).bind(5, id);
    if (auto r = upd->run(); !r) return std::unexpected(fail(r.error()));
  } else {
    auto inserted = insert_document_row(conn, doc, digest);
    if (!inserted) return std::unexpected(inserted.error());
    id = *inserted;
  }
  // Without an existing row the id was drawn just above, which lets the rewrite skip its deletes.
  if (auto r = reindex_document(conn, id, doc.name, body, !existing); !r)
    return std::unexpected(r.error());
  return true;
}

IndexResult<bool> upsert_document(Connection& conn, const DocumentUpsert& doc) {
  return in_transaction<bool>(conn, [&] { return upsert_document_rows(conn, doc); });
}

// Writes `doc.body` as given, without the size cut made in `upsert_document_rows`, so the caller
// must already have emptied an oversized body. Digest and links must come from that same text; a
// digest of other text would make a later upsert misjudge whether the document changed.
IndexResult<std::int64_t> insert_new_document_rows(Connection& conn, const DocumentUpsert& doc,
                                                   const crypto::Sha256Digest& digest,
                                                   const std::vector<ExtractedLink>& links,
                                                   bool text_rows) {
  auto inserted = insert_document_row(conn, doc, digest);
  if (!inserted) return std::unexpected(inserted.error());
  const std::int64_t id = *inserted;
  // Passing false also skips the `word_fold_differs` mark, because `write_fts_rows` is what sets
  // it.
  if (text_rows)
    if (auto r = write_fts_rows(conn, id, doc.name, doc.body, true); !r)
      return std::unexpected(r.error());
  if (auto r = insert_links(conn, id, links); !r) return std::unexpected(r.error());
  return id;
}

IndexResult<void> reindex_document(Connection& conn, std::int64_t id, std::string_view name,
                                   std::string_view indexed_body, bool fresh_id) {
  if (auto r = write_fts_rows(conn, id, name, indexed_body, fresh_id); !r) return r;
  // Links are replaced as a whole, so those no longer in the text disappear. They are extracted
  // from the indexed body, which means an oversized document has none.
  if (!fresh_id)
    if (auto r = run_with_id(conn, "DELETE FROM links WHERE source_id = ?1", id); !r) return r;
  return insert_links(conn, id, extract_wikilinks(indexed_body));
}

IndexResult<std::vector<std::pair<std::int64_t, std::string>>> list_documents_under(
    Connection& conn, std::string_view folder) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  // Byte-wise range [folder + "/", folder + "0"): exactly the paths that begin
  // with folder + "/", case-sensitive, served by the rel_path index.
  std::string low = std::string(folder) + '/';
  // '0' is the byte right after '/'. For "Notes" the range holds "Notes/a.md" but neither
  // "Notes.md", as '.' sorts before '/', nor "Notes0". An empty folder gives the range from "/" to
  // "0", which matches only paths starting with a slash, not the whole index.
  std::string high = std::string(folder) + '0';
  auto stmt =
      conn.cached("SELECT id, rel_path FROM documents WHERE rel_path >= ?1 AND rel_path < ?2");
  if (!stmt) return std::unexpected(fail(stmt.error()));
  stmt->bind(1, low).bind(2, high);
  // Rows are collected in full before returning, so callers can delete or rename documents without
  // disturbing a scan still in progress.
  std::vector<std::pair<std::int64_t, std::string>> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(fail(row.error()));
    if (!*row) break;
    out.emplace_back(stmt->column_int(0), stmt->column_text(1));
  }
  return out;
}

// Listing and deleting share one transaction, so the count returned is that of the documents
// removed. A document stored at exactly the folder's own path is not among them.
IndexResult<std::uint64_t> remove_folder(Connection& conn, std::string_view folder) {
  return in_transaction<std::uint64_t>(conn, [&]() -> IndexResult<std::uint64_t> {
    auto entries = list_documents_under(conn, folder);
    if (!entries) return std::unexpected(entries.error());
    for (const auto& [id, path] : *entries) {
      if (auto r = delete_rows_by_id(conn, id); !r) return std::unexpected(r.error());
    }
    return entries->size();
  });
}

// All moves are worked out before the first update, so a document already moved cannot be listed
// again when the new path lies below the old one. The result counts the document at `old_path`
// itself, if there is one, plus those below it.
IndexResult<std::uint64_t> rename_path(Connection& conn, std::string_view old_path,
                                       std::string_view new_path) {
  return in_transaction<std::uint64_t>(conn, [&]() -> IndexResult<std::uint64_t> {
    std::vector<std::pair<std::int64_t, std::string>> moves;
    auto own = find_document_id(conn, old_path);
    if (!own) return std::unexpected(own.error());
    if (*own) moves.emplace_back(**own, std::string(new_path));
    auto entries = list_documents_under(conn, old_path);
    if (!entries) return std::unexpected(entries.error());
    std::string_view old_trimmed = old_path;
    while (!old_trimmed.empty() && old_trimmed.back() == '/') old_trimmed.remove_suffix(1);
    for (const auto& [id, path] : *entries) {
      // The remainder keeps its leading slash: from "Notes/" trimmed to "Notes", "Notes/a.md"
      // leaves "/a.md", and "Archive" makes it "Archive/a.md". `new_path` is not trimmed, so it
      // must come without a trailing slash.
      moves.emplace_back(id, std::string(new_path) + path.substr(old_trimmed.size()));
    }
    for (const auto& [id, path] : moves) {
      std::string_view name = last_segment(path);
      {
        auto upd = conn.prepare("UPDATE documents SET rel_path = ?1, name = ?2 WHERE id = ?3");
        if (!upd) return std::unexpected(fail(upd.error()));
        upd->bind(1, path).bind(2, name).bind(3, id);
        if (auto r = upd->run(); !r) return std::unexpected(fail(r.error()));
      }
      std::string body;
      if (auto sel = conn.prepare("SELECT body FROM docs_fts WHERE rowid = ?1")) {
        sel->bind(1, id);
        if (auto row = sel->step(); row && *row) body = sel->column_text(0);
      }
      // Both text tables store the name, so their rows are rewritten. `body` must be read before
      // this call, which deletes the `docs_fts` row it comes from. The link rows stay as they are,
      // being keyed by an id that does not change.
      if (auto r = write_fts_rows(conn, id, name, body); !r) return std::unexpected(r.error());
    }
    return moves.size();
  });
}

IndexResult<std::uint64_t> count_documents(Connection& conn) {
  auto stmt = conn.prepare("SELECT count(*) FROM documents");
  if (!stmt) return std::unexpected(fail(stmt.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(fail(row.error()));
  if (!*row) return std::uint64_t{0};
  return static_cast<std::uint64_t>(stmt->column_int(0));
}

// Keyed by the stored relative path, so a caller can look up a file's recorded time and size
// without a query per file.
IndexResult<std::unordered_map<std::string, IndexedFileStat>> list_indexed_documents(
    Connection& conn) {
  auto stmt = conn.prepare("SELECT rel_path, mtime_ms, size FROM documents");
  if (!stmt) return std::unexpected(fail(stmt.error()));
  std::unordered_map<std::string, IndexedFileStat> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(fail(row.error()));
    if (!*row) break;
    IndexedFileStat st;
    // A NULL time stays an empty optional; read as an integer it would become 0 and look like a
    // real timestamp.
    if (!stmt->column_is_null(1)) st.mtime_ms = stmt->column_int(1);
    st.size = stmt->column_int(2);
    out.emplace(stmt->column_text(0), st);
  }
  return out;
}

}  // namespace lirn::workspace_index
