#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "workspace_index/index_db.h"
#include "workspace_index/manager.h"
#include "workspace_index/sqlite_connection.h"
#include "workspace_index/substring.h"

namespace lirn::workspace_index::test {

namespace fs = std::filesystem;

// A workspace folder and a cache folder under one temp dir.
struct IndexFixture {
  lirn::test::ScopedTempDir tmp;
  fs::path root = tmp.path() / "ws";
  fs::path cache = tmp.path() / "cache";
  std::string ws = root.string();

  IndexFixture() { fs::create_directories(root); }

  void write(const std::string& rel, const std::string& body) const {
    lirn::test::write_file(root / rel, body);
  }
  std::string path(const std::string& rel) const { return ws + "/" + rel; }
};

// Sets a file's modification time to `seconds_ago` before now.
inline void age_file(const fs::path& path, long seconds_ago) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds_ago;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A plain read-write connection on an index file, for looking inside.
inline Connection raw_connection(const fs::path& file) {
  return std::move(Connection::open(file.string(), 0x2 /*READWRITE*/).value());
}

inline std::vector<std::string> column_texts(Connection& conn, const std::string& sql) {
  std::vector<std::string> out;
  auto stmt = conn.prepare(sql).value();
  while (stmt.step().value()) out.push_back(stmt.column_text(0));
  return out;
}

// Counts the documents the trigram table names as holding every trigram of
// `text` (no single quote in it).
inline std::string trigram_count(const std::string& text) {
  return "SELECT count(*) FROM docs_trigram WHERE docs_trigram MATCH '" +
         build_trigram_candidates({text}) + "'";
}

inline std::int64_t scalar(Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql).value();
  EXPECT_TRUE(stmt.step().value());
  return stmt.column_int(0);
}

}  // namespace lirn::workspace_index::test
