/*
 * Fixes the on-disk form of the document registry: the exact bytes written, the JSON shapes
 * accepted on reading, and the error kind and message for what is refused. Serializing and parsing
 * are tested on strings, then the file functions add permissions, replacement of an existing file
 * and I/O errors. Reading is more tolerant than writing, since it takes structs as objects or
 * positional arrays, skips unknown fields and fills in some absent ones. This layer keeps the
 * values it finds and does not check them against the file system.
 */
#include "bridge/records/registry_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace lirn::bridge {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedTempDir;
using test::write_file;
using ReadKind = StoreReadError::Kind;

// One above 2^64, so a time cut to 64 bits would come back as 1.
const u128 kAbove64 = (u128{1} << 64) + 1;

RegistryStoreFile sample() {
  RegistryStoreFile file;
  file.tokenSecret = "s3cr3t";
  file.entries.push_back(StoredEntry{"tok", "/w/notes/a.md", "/w/notes", DocumentKind::csv,
                                     "a\t\"b\x1f", "notes/a.md", kAbove64});
  return file;
}

TEST(RegistryStoreFile, PrettyBytesAndRoundTrip) {
  const std::string expected =
      "{\n"
      "  \"version\": 1,\n"
      "  \"tokenSecret\": \"s3cr3t\",\n"
      "  \"entries\": [\n"
      "    {\n"
      "      \"token\": \"tok\",\n"
      "      \"path\": \"/w/notes/a.md\",\n"
      "      \"assetRoot\": \"/w/notes\",\n"
      "      \"kind\": \"csv\",\n"
      "      \"displayName\": \"a\\t\\\"b\\u001f\",\n"
      "      \"displayPath\": \"notes/a.md\",\n"
      "      \"lastUsedUnixMs\": 18446744073709551617\n"
      "    }\n"
      "  ]\n"
      "}";
  auto text = serialize_registry_store_file(sample());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, expected);
  auto back = parse_registry_store_file(*text);
  ASSERT_TRUE(back) << back.error().message;
  ASSERT_EQ(back->entries.size(), 1u);
  EXPECT_EQ(back->entries[0].displayName, "a\t\"b\x1f");
  EXPECT_EQ(back->entries[0].lastUsedUnixMs, kAbove64);
  EXPECT_EQ(back->entries[0].kind, DocumentKind::csv);

  // An empty list is written on one line as [], without the line breaks that a filled list gets.
  RegistryStoreFile empty;
  empty.tokenSecret = "x";
  EXPECT_EQ(*serialize_registry_store_file(empty),
            "{\n  \"version\": 1,\n  \"tokenSecret\": \"x\",\n  \"entries\": []\n}");
}

TEST(RegistryStoreFile, WriteIsSecretAtomicAndRefusesNonUtf8Paths) {
  ScopedTempDir dir;
  // The app folder does not exist yet; the writer has to create it, and with mode 0700 because the
  // file inside holds the secret.
  const fs::path path = dir / "app/document_registry.json";
  ASSERT_TRUE(write_registry_store_file(sample(), path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string before = read_file(path);
  EXPECT_EQ(before.back(), '}');

  RegistryStoreFile bad = sample();
  // A lone 0xe9 byte is not valid UTF-8, so the path cannot be put into JSON text without changing
  // it.
  bad.entries[0].assetRoot = "/w/caf\xe9";
  auto written = write_registry_store_file(bad, path);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "path contains invalid UTF-8 characters");
  // The refusal must come before the old file is touched, and it must leave no temporary file in
  // the folder.
  EXPECT_EQ(read_file(path), before);
  for (const auto& item : fs::directory_iterator(path.parent_path())) {
    EXPECT_EQ(item.path().filename(), "document_registry.json");
  }
}

TEST(RegistryStoreFile, ReadForms) {
  // The closing brace is left off here and added by the case that uses this text. Both kind and
  // lastUsedUnixMs are absent, which a reader must accept.
  const std::string entry =
      R"({"token":"t","path":"/p.md","assetRoot":"/","displayName":"p.md","displayPath":"p.md")";
  struct Case {
    std::string text;
    std::size_t entries;
    std::uint32_t version;
  };
  // In the array forms position replaces the field name: [5,"s"] is version 5, secret s and no
  // entries. 4294967295 is the largest version that 32 bits can hold.
  const std::vector<Case> cases{
      {R"({"version":1,"tokenSecret":"s"})", 0, 1},
      {R"([5,"s"])", 0, 5},
      {R"( {"tokenSecret":"s","extra":{"a":[1]},"version":4294967295} )", 0, 4294967295u},
      {R"({"version":1,"tokenSecret":"s","entries":[)" + entry + "}]}", 1, 1},
      {R"({"version":1,"tokenSecret":"s","entries":[["t","/p.md","/","json","p","p"]]})", 1, 1},
      {R"([1,"s",[["t","/p.md","/","json","p","p",7]]])", 1, 1},
  };
  for (const Case& c : cases) {
    auto file = parse_registry_store_file(c.text);
    ASSERT_TRUE(file) << c.text << ": " << file.error().message;
    EXPECT_EQ(file->entries.size(), c.entries) << c.text;
    EXPECT_EQ(file->version, c.version) << c.text;
  }
  // Six elements stop before the time, which then reads as 0; the last case above gives seven.
  auto six = parse_registry_store_file(R"([1,"s",[["t","/p.md","/","json","p","p"]]])");
  EXPECT_EQ(six->entries[0].lastUsedUnixMs, 0u);
}

TEST(RegistryStoreFile, LenientKind) {
  // Matching is exact and in lower case, and other well-formed values fall back to markdown
  // instead of failing the whole file. An object counts as a kind if it has a single known key
  // whose value is null, so {"json":null} is json, but {"json":1} or a second key is not.
  const std::vector<std::pair<std::string, DocumentKind>> cases{
      {R"("jsonl")", DocumentKind::jsonl},
      {R"("CSV")", DocumentKind::markdown},
      {R"("text")", DocumentKind::markdown},
      {"null", DocumentKind::markdown},
      {"3", DocumentKind::markdown},
      {"{}", DocumentKind::markdown},
      {R"({"json":null})", DocumentKind::json},
      {R"({"json":1})", DocumentKind::markdown},
      {R"({"json":null,"csv":null})", DocumentKind::markdown},
      {"[\"csv\"]", DocumentKind::markdown},
  };
  for (const auto& [kind, expected] : cases) {
    const std::string text =
        R"({"version":1,"tokenSecret":"s","entries":[{"token":"t","path":"/p","assetRoot":"/","kind":)" +
        kind + R"(,"displayName":"p","displayPath":"p"}]})";
    auto file = parse_registry_store_file(text);
    ASSERT_TRUE(file) << kind << ": " << file.error().message;
    EXPECT_EQ(file->entries[0].kind, expected) << kind;
  }
}

TEST(RegistryStoreFile, ReadFailures) {
  struct Case {
    std::string text;
    ReadKind kind;
    std::string message;
  };
  // Text that ends too early is UnexpectedEof; other bad content is InvalidData. Too few array
  // elements give an invalid length, while too many give trailing characters. The last case shows
  // the limit of the lenient kind: nul is broken JSON, not an odd value, so the read fails.
  const std::vector<Case> cases{
      {"", ReadKind::UnexpectedEof, "EOF while parsing a value at line 1 column 0"},
      {R"({"version":1,"tokenSecret":)", ReadKind::UnexpectedEof, "EOF while parsing a value"},
      {"\xEF\xBB\xBF{\"version\":1,\"tokenSecret\":\"s\"}", ReadKind::InvalidData,
       "expected value"},
      {R"({"version":1,"tokenSecret":"s"} x)", ReadKind::InvalidData, "trailing characters"},
      {R"({"tokenSecret":"s"})", ReadKind::InvalidData, "missing field `version`"},
      {R"({})", ReadKind::InvalidData, "missing field `version`"},
      {R"({"version":1,"version":1,"tokenSecret":"s"})", ReadKind::InvalidData,
       "duplicate field `version`"},
      {R"([1])", ReadKind::InvalidData,
       "invalid length 1, expected struct RegistryStoreFile with 3 elements"},
      {R"([1,"s",[],4])", ReadKind::InvalidData, "trailing characters"},
      {R"("x")", ReadKind::InvalidData, "expected struct RegistryStoreFile"},
      {R"({"version":1,"tokenSecret":"s","entries":[{"token":"t","path":"/p","assetRoot":"/","displayName":"p"}]})",
       ReadKind::InvalidData, "missing field `displayPath`"},
      {R"({"version":1,"tokenSecret":"s","entries":[["t","/p","/","json","p"]]})",
       ReadKind::InvalidData, "invalid length 5, expected struct StoredEntry with 7 elements"},
      {R"({"version":1,"tokenSecret":"s","entries":[["t","/p","/","json","p","p",1,2]]})",
       ReadKind::InvalidData, "trailing characters"},
      {R"({"version":1,"tokenSecret":"s","entries":[{"token":"t","path":"/p","assetRoot":"/","kind":{"json":nul},"displayName":"p","displayPath":"p"}]})",
       ReadKind::InvalidData, "expected ident"},
  };
  for (const Case& c : cases) {
    auto file = parse_registry_store_file(c.text);
    ASSERT_FALSE(file) << c.text;
    EXPECT_EQ(file.error().kind, c.kind) << c.text << ": " << file.error().message;
    // Messages are matched as substrings, so a case may leave out the line and column.
    EXPECT_NE(file.error().message.find(c.message), std::string::npos)
        << c.text << ": " << file.error().message;
  }

  ScopedTempDir dir;
  auto missing = read_registry_store_file(dir / "none.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ReadKind::NotFound);
  // Reading a folder is an I/O failure, kept apart from a missing file and from bad content.
  auto folder = read_registry_store_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, ReadKind::Io);
}

}  // namespace
}  // namespace lirn::bridge
