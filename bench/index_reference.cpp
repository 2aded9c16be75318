/*
 * Keeps a second SQLite file holding a full-detail trigram table, against which the index's
 * substring results can be compared. SubstringReference::open attaches the index, compares its
 * content key with the stored one and copies the bodies over when they differ. The connection then
 * moves into the object, and expected() ranks the query terms on it.
 */
#include "index_reference.h"

#include <sqlite3.h>

#include <bit>
#include <chrono>
#include <cstdio>

namespace lirn::bench {
namespace {

using workspace_index::Connection;

// What the reference was built from: the trigram table's totals record
// (rows and tokens per column) and the highest document id, in hex.
std::optional<std::string> content_key(Connection& conn, const char* schema) {
  const std::string prefix = std::string(schema) + ".";
  std::string key;
  for (const std::string& sql :
       {"SELECT hex(block) FROM " + prefix + "docs_trigram_data WHERE id = 1",
        "SELECT max(id) FROM " + prefix + "documents"}) {
    auto stmt = conn.prepare(sql);
    if (!stmt) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    // The separator keeps the two parts apart: a block of 0A03 and a highest id of 42 give
    // "0A03;42;".
    key += stmt->column_text(0) + ";";
  }
  return key;
}

}  // namespace

std::optional<SubstringReference> SubstringReference::open(const std::filesystem::path& index_file,
                                                           const std::filesystem::path& file) {
  // The reference file is opened first and so becomes main, while the index joins as idx; the
  // schema prefixes below depend on this.
  auto conn = Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!conn) return std::nullopt;
  const std::string attach = "ATTACH DATABASE '" + index_file.string() + "' AS idx";
  if (!conn->exec(attach.c_str())) return std::nullopt;
  const auto key = content_key(*conn, "idx");
  if (!key) return std::nullopt;
  // Stays empty when the file is new or has no ref_meta table, which compares unequal to the key
  // and so starts a build.
  std::optional<std::string> stored;
  if (auto stmt = conn->prepare("SELECT value FROM main.ref_meta WHERE key = 'content'")) {
    if (auto row = stmt->step(); row && *row) stored = stmt->column_text(0);
  }
  double seconds = 0;
  if (stored != key) {
    std::printf("building the full-detail trigram reference (%s)...\n", file.c_str());
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    (void)conn->exec("DROP TABLE IF EXISTS main.ref_trigram; DROP TABLE IF EXISTS main.ref_meta;");
    if (!conn->exec("PRAGMA main.journal_mode = OFF; PRAGMA main.synchronous = OFF;"
                    "CREATE TABLE main.ref_meta (key TEXT PRIMARY KEY, value TEXT);"
                    "CREATE VIRTUAL TABLE main.ref_trigram USING fts5(name, body, "
                    "tokenize = 'trigram', content = '');"
                    "BEGIN;"
                    "INSERT INTO main.ref_trigram (rowid, name, body) "
                    "SELECT rowid, name, body FROM idx.docs_fts;"))
      return std::nullopt;
    // The key is written only after the copy has succeeded, so a build that returned early is not
    // taken for a finished one.
    auto put = conn->prepare("INSERT INTO main.ref_meta VALUES ('content', ?1)");
    if (!put || !put->bind(1, std::string_view(*key)).run()) return std::nullopt;
    if (!conn->exec("COMMIT")) return std::nullopt;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  (void)conn->exec("DETACH DATABASE idx");
  SubstringReference ref(std::move(*conn));
  ref.build_seconds = seconds;
  return ref;
}

std::vector<std::pair<std::int64_t, std::uint64_t>> SubstringReference::expected(
    const std::vector<std::string>& terms, std::int64_t limit) {
  std::vector<std::pair<std::int64_t, std::uint64_t>> out;
  if (terms.empty()) return out;
  // FTS5 gives better matches a lower rank, so ascending order puts the best first; rowid settles
  // ties and fixes which rows the limit keeps.
  auto stmt = conn_.cached(
      "SELECT rowid, rank FROM ref_trigram WHERE ref_trigram MATCH ?1 ORDER BY rank, rowid "
      "LIMIT ?2");
  if (!stmt) return out;
  const std::string expression = workspace_index::build_exact_expression(terms);
  stmt->bind(1, std::string_view(expression)).bind(2, limit);
  while (auto row = stmt->step()) {
    if (!*row) break;
    // Bits allow exact comparison with no rounding through text: a rank of -1.5 becomes
    // 0xBFF8000000000000.
    out.emplace_back(stmt->column_int(0), std::bit_cast<std::uint64_t>(stmt->column_double(1)));
  }
  return out;
}

}  // namespace lirn::bench
