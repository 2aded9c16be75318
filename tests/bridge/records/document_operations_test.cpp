/*
 * Exercises registered documents through their tokens: reading, status, saving, serving assets and
 * following links, all against real files in a temporary folder. A test builds a fixture that
 * registers one note, changes the disk behind the registry's back, then checks the result or the
 * error kind. Reads hand out a hash and a modification time, and saves must present both again, so
 * many tests read first and pass the values on. The document hash cache is reached through a
 * global accessor rather than through the fixture. The last part covers wikilink search and the
 * key by which note names are matched.
 */
#include "bridge/records/document_operations.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "bridge/records/document_status_write.h"
#include "bridge/records/wikilink.h"
#include "common/crypto/sha256.h"
#include "common/paths.h"
#include "support/temp_dir.h"

namespace lirn::bridge {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedTempDir;
using test::write_file;
using Kind = DocumentRegistryError::Kind;

// A document at <root>/vault/notes/doc.md with the vault as its asset root.
struct Fixture {
  // Member order matters: root is built from temp, vault from root, doc from vault, and the
  // registry path from root. Destruction runs in reverse, so the temporary folder outlives the
  // members that point into it.
  ScopedTempDir temp;
  // Canonical from the start, so a link in the temporary folder's own path cannot make the later
  // exact comparisons with registered paths fail.
  fs::path root = fs::path(*canonicalize(temp.path().string()));
  fs::path vault = root / "vault";
  fs::path doc = vault / "notes" / "doc.md";
  // The registry file lives beside the vault, not in it, so searches and folder listings in the
  // vault do not meet it.
  DocumentRegistry registry = open_document_registry(root / "app" / "document_registry.json");
  std::string token;

  // Writes the note before registering it, and keeps the token that the tests use in place of a
  // path. The ASSERT macros return from the function and cannot be used in a constructor, hence
  // EXPECT.
  Fixture() {
    write_file(doc, "hello");
    auto registered = register_document(registry, doc.string(), vault.string());
    EXPECT_TRUE(registered);
    token = registered->token;
  }
};

TEST(DocumentOperations, ReadGivesContentHashAndMtime) {
  Fixture f;
  auto state = read_document(f.registry, f.token);
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->content, "hello");
  EXPECT_EQ(state->hash, crypto::sha256_hex("hello"));
  EXPECT_EQ(state->displayName, "doc.md");
  struct stat st {};
  ASSERT_EQ(::stat(f.doc.c_str(), &st), 0);
  // Milliseconds, with the rest of the nanoseconds cut off rather than rounded: 5 s and 1,999,999
  // ns give 5001.
  EXPECT_EQ(state->mtime,
            static_cast<u128>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

// Returns a value, which rules out the ASSERT macros here; a failed stat is reported and the
// zeroed struct is returned.
struct stat stat_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st;
}

// Returns once a change stamped now would carry a later change time than
// `path` has: touches a file beside it until its change time moves past.
void wait_for_the_file_clock_past(const fs::path& path) {
  const FileIdentity seen = file_identity(stat_of(path));
  const fs::path probe = path.parent_path() / ".clock-probe";
  // File timestamps advance in coarse ticks, so several writes can share one change time. The loop
  // is bounded so that a clock that stands still fails the test instead of hanging it.
  for (int i = 0; i < 10'000'000; ++i) {
    write_file(probe, "x");
    if (file_identity(stat_of(probe)).ctime_ns > seen.ctime_ns) {
      // Removed again so that the document's folder is left as it was.
      fs::remove(probe);
      return;
    }
  }
  // FAIL returns from this helper only; the calling test carries on with the failure recorded.
  FAIL() << "the file clock did not move";
}

// Rewrites the bytes in place (same inode, no truncation) and puts the
// modification time back, so only the change time tells.
void rewrite_in_place_keeping_mtime(const fs::path& path, const std::string& content) {
  // Taken before the write, since both the times to restore and the values to compare come from
  // it.
  const struct stat before = stat_of(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Content must be as long as the file. Shorter text would leave old bytes at the end and longer
  // text would grow the file, and the size check below would then not show it as unchanged.
  ASSERT_EQ(::pwrite(fd, content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
  // Order fixed by futimens: access time first, then modification time. Setting them moves the
  // change time forward, and that one cannot be set back this way.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
  const struct stat after = stat_of(path);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(DocumentOperations, UnchangedFilesReuseTheirHashAndAnyRewriteHashesAgain) {
  Fixture f;
  // Just written: hashed, and not kept (a write in the same clock tick could
  // leave the same identity behind).
  auto fresh = read_document(f.registry, f.token);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->hash, crypto::sha256_hex("hello"));
  const FileIdentity first = file_identity(stat_of(f.doc));
  // The identity is looked up directly, so this tells that the read stored nothing, not merely
  // that it returned the right hash.
  EXPECT_FALSE(document_hash_cache().find(first));

  // Kept as if it had settled: the read reuses what the cache holds.
  document_hash_cache().remember(first, "kept", first.ctime_ns + FileHashCache::kSettledNs);
  auto reused = read_document(f.registry, f.token);
  ASSERT_TRUE(reused);
  // "kept" is no real digest, so seeing it proves that the hash came from the cache, while the
  // content below still comes from the file.
  EXPECT_EQ(reused->hash, "kept");
  EXPECT_EQ(reused->content, "hello");

  // The save's precondition is checked against the bytes on disk.
  auto refused = write_document(f.registry, f.token, "x", "kept", reused->mtime);
  // The save presents exactly what the last read returned and is still refused, because it hashes
  // the file afresh. Trusting the cached value here would let a save overwrite bytes its caller
  // never saw. The error carries the true hash.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::StaleWrite);
  EXPECT_EQ(refused.error().current->hash, crypto::sha256_hex("hello"));

  // Same size, same inode, same modification time, within the same second:
  // the change time alone tells, and the new bytes are hashed.
  wait_for_the_file_clock_past(f.doc);
  // Must come after the wait. With an equal change time the file's identity would still match the
  // cached entry, and the next read could return "kept".
  rewrite_in_place_keeping_mtime(f.doc, "HELLO");
  auto rewritten = read_document(f.registry, f.token);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(rewritten->content, "HELLO");
  EXPECT_EQ(rewritten->hash, crypto::sha256_hex("HELLO"));
  // Confirms that the modification time gave no hint of the rewrite.
  EXPECT_EQ(rewritten->mtime, reused->mtime);

  // Bigger than one read's worth, and the status reads the same way.
  const std::string big(300'000, 'b');
  write_file(f.doc, big);
  auto status = document_status(f.registry, f.token);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->hash, crypto::sha256_hex(big));
  auto whole = read_document(f.registry, f.token);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->content, big);
}

TEST(DocumentOperations, NonUtf8ContentFailsToRead) {
  Fixture f;
  // The byte 0xff occurs nowhere in valid UTF-8. The space after it also ends the hex escape,
  // which would otherwise swallow the b of "byte".
  write_file(f.doc, "bad \xff byte");
  auto state = read_document(f.registry, f.token);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().kind, DocumentRegistryError::Kind::NotText);
  EXPECT_EQ(state.error().message(),
            "failed to read registered file: stream did not contain valid UTF-8");
}

// Only a regular file reached without links counts as the document. In the two link cases a
// readable note sits at the far end, and it must not be served under this token.
TEST(DocumentOperations, MissingOrReplacedFileReadsAsDeleted) {
  enum class Replaced { gone, by_link, folder_by_link, by_fifo, by_folder };
  for (const Replaced how : {Replaced::gone, Replaced::by_link, Replaced::folder_by_link,
                             Replaced::by_fifo, Replaced::by_folder}) {
    SCOPED_TRACE(static_cast<int>(how));
    Fixture f;
    // Frees the name first, since the link, the fifo and the folder are all created at the same
    // path.
    fs::remove(f.doc);
    switch (how) {
      case Replaced::gone:
        break;
      case Replaced::by_link:
        write_file(f.vault / "other.md", "x");
        fs::create_symlink(f.vault / "other.md", f.doc);
        break;
      case Replaced::folder_by_link:
        // A link on the way, not at the end, to a folder with a note of the
        // same name.
        write_file(f.vault / "elsewhere" / "doc.md", "x");
        // Plain remove deletes a folder only when it is empty, which holds because the note was
        // its one entry and is already gone.
        fs::remove(f.doc.parent_path());
        fs::create_directory_symlink(f.vault / "elsewhere", f.doc.parent_path());
        break;
      case Replaced::by_fifo:
        // Opening it for reading would wait for a writer.
        ASSERT_EQ(::mkfifo(f.doc.c_str(), 0600), 0);
        break;
      case Replaced::by_folder:
        fs::create_directory(f.doc);
        break;
    }
    auto read = read_document(f.registry, f.token);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, Kind::FileMissing);
    // A read of a lost file is an error, but its status is a normal answer: deleted, with neither
    // hash nor modification time.
    auto status = document_status(f.registry, f.token);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->fileStatus, FileStatus::deleted);
    EXPECT_FALSE(status->hash);
    EXPECT_FALSE(status->mtime);
  }
}

TEST(DocumentOperations, StatusBodies) {
  Fixture f;
  auto ready = document_status(f.registry, f.token);
  ASSERT_TRUE(ready);
  // The display path is relative to the asset root, so vault/notes/doc.md shows as notes/doc.md.
  // The time is narrowed to 64 bits because std::to_string has no 128-bit overload.
  EXPECT_EQ(*serialize_document_status(*ready),
            R"({"displayName":"doc.md","displayPath":"notes/doc.md","kind":"markdown",)"
            R"("fileStatus":"ready","hash":")" +
                crypto::sha256_hex("hello") + R"(","mtime":)" +
                std::to_string(static_cast<std::uint64_t>(*ready->mtime)) + "}");
  fs::remove(f.doc);
  auto deleted = document_status(f.registry, f.token);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*serialize_document_status(*deleted),
            R"({"displayName":"doc.md","displayPath":"notes/doc.md","kind":"markdown",)"
            R"("fileStatus":"deleted","hash":null,"mtime":null})");
  // The body does not fit within 16, and the result is an error rather than a shortened JSON text.
  EXPECT_EQ(serialize_document_status(*deleted, 16).error(), "failed to write whole buffer");
}

TEST(DocumentOperations, WriteWithCurrentPreconditionsKeepsTheFileMode) {
  Fixture f;
  ::chmod(f.doc.c_str(), 0600);
  auto before = read_document(f.registry, f.token);
  ASSERT_TRUE(before);
  // Both values must come from the same read, since a mismatch in either one makes the save stale.
  auto after = write_document(f.registry, f.token, "new text", before->hash, before->mtime);
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(after->content, "new text");
  EXPECT_EQ(after->hash, crypto::sha256_hex("new text"));
  EXPECT_EQ(read_file(f.doc), "new text");
  struct stat st {};
  ASSERT_EQ(::stat(f.doc.c_str(), &st), 0);
  // The mask 07777 takes in the setuid, setgid and sticky bits too, so a save that adds one of
  // them fails as well.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  for (const auto& item : fs::directory_iterator(f.doc.parent_path())) {
    EXPECT_EQ(item.path().filename(), "doc.md");  // no temporary file left
  }
}

TEST(DocumentOperations, StaleWritesFailWithTheCurrentState) {
  Fixture f;
  auto current = read_document(f.registry, f.token);
  ASSERT_TRUE(current);
  // The hash is compared as text. The digest of "hello" contains letters, so its upper-case form
  // names the same digest but does not match.
  std::string upper = current->hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string hash;
    u128 mtime;
  };
  // Each row spoils one precondition and leaves the other correct, so neither check can hide a gap
  // in the other. The time must match exactly: one millisecond later or earlier is refused.
  const std::vector<Case> cases{
      {crypto::sha256_hex("old"), current->mtime},
      {current->hash, current->mtime + 1},
      {current->hash, current->mtime - 1},
      {upper, current->mtime},
  };
  for (const Case& c : cases) {
    auto result = write_document(f.registry, f.token, "lost", c.hash, c.mtime);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "registered file changed since the expected version");
    // The error brings the current content and hash, so a caller can compare or retry without
    // another read.
    ASSERT_TRUE(result.error().current);
    EXPECT_EQ(result.error().current->content, "hello");
    EXPECT_EQ(result.error().current->hash, current->hash);
  }
  EXPECT_EQ(read_file(f.doc), "hello");
}

TEST(DocumentOperations, WriteToDeletedFileCreatesNothing) {
  Fixture f;
  auto current = read_document(f.registry, f.token);
  fs::remove(f.doc);
  auto result = write_document(f.registry, f.token, "x", current->hash, current->mtime);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::FileMissing);
  // A save replaces an existing file only; it must not bring back a note that was deleted
  // meanwhile.
  EXPECT_FALSE(fs::exists(f.doc));
}

// All writers present the same hash and time. The first save changes the file and thereby makes
// the others stale, which works only if checking and replacing happen as one step. Were they
// separate, two writers could pass the check and one text would be lost unnoticed.
TEST(DocumentOperations, ConcurrentSavesFromOneVersionLetExactlyOneWin) {
  Fixture f;
  auto current = read_document(f.registry, f.token);
  ASSERT_TRUE(current);
  constexpr int kWriters = 8;
  std::atomic<int> wins{0}, stale{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      auto result =
          write_document(f.registry, f.token, "writer " + std::to_string(i) + " with more",
                         current->hash, current->mtime);
      if (result)
        ++wins;
      else if (result.error().kind == Kind::StaleWrite)
        ++stale;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins.load(), 1);
  // With eight writers this expects seven. A failure of another kind is counted in neither total,
  // so it shows up here.
  EXPECT_EQ(stale.load(), kWriters - 1);
}

TEST(DocumentOperations, AssetTable) {
  Fixture f;
  write_file(f.vault / "notes/img/a.png", "png");
  write_file(f.vault / "shared/b.PNG", "png");
  write_file(f.root / "outside/c.png", "png");
  write_file(f.vault / "notes/c.svg", "svg");
  write_file(f.vault / "notes/real.jpg", "jpg");
  // The link's target is an allowed image in the same folder, so a refusal can only be due to the
  // link itself.
  fs::create_symlink(f.vault / "notes/real.jpg", f.vault / "notes/linked.jpg");
  fs::create_directories(f.vault / "notes/dir.gif");

  struct Case {
    std::string path;
    std::optional<Kind> error;  // none: served
    std::string mime;
  };
  // Paths start at the note's folder and may climb as far as the asset root: ../shared stays in
  // the vault, ../../outside leaves it. Surrounding spaces are dropped and the extension's case is
  // ignored. An absolute path is denied even for a file that is served by its relative path. The
  // NUL row needs its explicit length of 11, or the string would end at img/a.png. The type is
  // judged before existence: noext is missing on disk, yet reported as unsupported.
  const std::vector<Case> cases{
      {"img/a.png", std::nullopt, "image/png"},
      {"  img/a.png  ", std::nullopt, "image/png"},
      {"../shared/b.PNG", std::nullopt, "image/png"},
      {"real.jpg", std::nullopt, "image/jpeg"},
      {"../../outside/c.png", Kind::AssetDenied, ""},
      {(f.vault / "notes/img/a.png").string(), Kind::AssetDenied, ""},
      {"img\\a.png", Kind::AssetDenied, ""},
      {std::string("img/a.png\0x", 11), Kind::AssetDenied, ""},
      {"", Kind::AssetDenied, ""},
      {"c.svg", Kind::AssetNotSupported, ""},
      {"noext", Kind::AssetNotSupported, ""},
      {"d.gif", Kind::AssetNotFound, ""},
      {"linked.jpg", Kind::AssetDenied, ""},
      {"dir.gif", Kind::AssetDenied, ""},
  };
  for (const Case& c : cases) {
    auto asset = read_document_asset(f.registry, f.token, c.path);
    if (!c.error) {
      ASSERT_TRUE(asset) << c.path << ": " << asset.error().message();
      EXPECT_EQ(asset->mimeType, c.mime) << c.path;
      auto bytes = read_document_asset_bytes(*asset);
      ASSERT_TRUE(bytes) << c.path;
    } else {
      ASSERT_FALSE(asset) << c.path;
      EXPECT_EQ(asset.error().kind, *c.error) << c.path << ": " << asset.error().message();
    }
  }
}

// Serving takes two calls, one that checks the path and one that reads the bytes, and the file can
// change in between. The second call must therefore refuse a link by itself rather than rely on
// the earlier result.
TEST(DocumentOperations, AssetSwappedForALinkAfterTheCheckIsRefused) {
  Fixture f;
  write_file(f.vault / "notes/a.png", "png");
  write_file(f.root / "secret.png", "secret");
  auto asset = read_document_asset(f.registry, f.token, "a.png");
  ASSERT_TRUE(asset);
  fs::remove(f.vault / "notes/a.png");
  fs::create_symlink(f.root / "secret.png", f.vault / "notes/a.png");
  auto bytes = read_document_asset_bytes(*asset);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind, Kind::AssetDenied);
}

TEST(DocumentOperations, RelativeLinkTable) {
  Fixture f;
  write_file(f.vault / "notes/sub/b.md", "b");
  write_file(f.vault / "notes/b.txt", "t");
  write_file(f.root / "outside.md", "o");
  fs::create_directories(f.vault / "notes/folder.md");
  struct Case {
    std::string target;
    std::optional<Kind> error;
  };
  // The refusals for b.txt and folder.md concern things that exist: one lacks a Markdown
  // extension, the other is a directory. Only c.md, allowed but absent, gives LinkNotFound. A
  // blank target and an absolute path are denied.
  const std::vector<Case> cases{
      {"sub/b.md", std::nullopt},      {"./sub/../sub/b.md", std::nullopt},
      {"b.txt", Kind::LinkDenied},     {"c.md", Kind::LinkNotFound},
      {"folder.md", Kind::LinkDenied}, {"../../outside.md", Kind::LinkDenied},
      {"   ", Kind::LinkDenied},       {(f.vault / "notes/sub/b.md").string(), Kind::LinkDenied},
  };
  for (const Case& c : cases) {
    auto result = resolve_relative_link(f.registry, f.token, c.target);
    if (!c.error) {
      ASSERT_TRUE(result) << c.target << ": " << result.error().message();
      auto entry = lookup_document(f.registry, result->token);
      ASSERT_TRUE(entry);
      // Both accepted spellings end at this one path, so ./sub/../sub/b.md is stored in its plain
      // form.
      EXPECT_EQ(entry->path, (f.vault / "notes/sub/b.md").string());
      EXPECT_EQ(entry->assetRoot, f.vault.string());  // the source's asset root
    } else {
      ASSERT_FALSE(result) << c.target;
      EXPECT_EQ(result.error().kind, *c.error) << c.target;
    }
  }
}

TEST(DocumentOperations, WikilinksFindDepthFirstOrCreateNotes) {
  Fixture f;
  write_file(f.vault / "notes/deep/er/Project Plan.markdown", "found");
  // Only the part after the last slash is searched for: no Archive folder exists, and the note is
  // found two levels down with the extension .markdown.
  auto found = resolve_wikilink(f.registry, f.token, "Archive/Project Plan");
  ASSERT_TRUE(found) << found.error().message();
  auto entry = lookup_document(f.registry, found->token);
  EXPECT_EQ(entry->path, (f.vault / "notes/deep/er/Project Plan.markdown").string());
  // A note found by wikilink gets its own folder as asset root, whereas a relative link hands on
  // the source's root.
  EXPECT_EQ(entry->assetRoot, (f.vault / "notes/deep/er").string());

  struct Case {
    std::string target;
    std::string created;
  };
  // When nothing matches, a note is created beside the source under a cleaned name. Both bytes of
  // the é together become one dash, a colon becomes a dash, leading dots go, and .csv is kept as
  // part of the name. An empty last part gives Untitled, so the "folder/" row meets the note made
  // by the row before it.
  const std::vector<Case> cases{
      {"New Idea", "New Idea.md"}, {"", "Untitled.md"}, {"folder/", "Untitled.md"},
      {"Caf\xc3\xa9", "Caf-.md"},  {"a:b", "a-b.md"},   {"x.csv", "x.csv.md"},
      {"..hidden", "hidden.md"},
  };
  for (const Case& c : cases) {
    auto created = resolve_wikilink(f.registry, f.token, c.target);
    ASSERT_TRUE(created) << c.target << ": " << created.error().message();
    EXPECT_EQ(created->displayName, c.created) << c.target;
    EXPECT_TRUE(fs::is_regular_file(f.vault / "notes" / c.created)) << c.target;
  }
  // An existing note is reused, never truncated.
  write_file(f.vault / "notes/Untitled.md", "keep me");
  // The empty target leads to Untitled.md again, whose text was just replaced, so truncation would
  // be visible.
  ASSERT_TRUE(resolve_wikilink(f.registry, f.token, ""));
  EXPECT_EQ(read_file(f.vault / "notes/Untitled.md"), "keep me");
}

TEST(DocumentOperations, WikilinkSearchSkipsLinksAndHiddenFolders) {
  Fixture f;
  write_file(f.root / "elsewhere/target.md", "x");
  fs::create_directory_symlink(f.root / "elsewhere", f.vault / "notes/link");
  write_file(f.vault / "notes/.git/target.md", "x");
  auto found = find_wikilink_target((f.vault / "notes").string(), "target");
  // Two layers: the outer result says that the walk succeeded, the inner one whether it found a
  // note. Finding nothing is not an error.
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);

  // The walk is bounded in depth: a note far below is not searched for.
  fs::path deep = f.vault / "notes";
  // Goes two levels beyond the limit, so the note is clearly out of reach.
  for (int i = 0; i < kWikilinkSearchMaxDepth + 2; ++i) deep /= "d";
  write_file(deep / "far.md", "x");
  auto far = find_wikilink_target((f.vault / "notes").string(), "far");
  ASSERT_TRUE(far);
  EXPECT_FALSE(*far);
  write_file(f.vault / "notes/d/d/far.md", "x");
  // The same name in the same chain of folders is found at a shallow level, so the miss above was
  // due to depth alone.
  EXPECT_TRUE(*find_wikilink_target((f.vault / "notes").string(), "far"));
}

// The key is the text after the last forward slash, trimmed, lower-cased and without one Markdown
// extension. "  Plan.MD " gives "plan", while "x.md.md" loses only its last suffix and gives
// "x.md". The suffix .mkd is not stripped, and a backslash is an ordinary character, not a
// separator.
TEST(Wikilink, KeyTable) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Project Plan", "project plan"},
      {"  Plan.MD ", "plan"},
      {"a/b/Notes.markdown", "notes"},
      {"x.mdown", "x"},
      {"x.mkd", "x.mkd"},
      {"x.md.md", "x.md"},
      {"dir/", ""},
      {"a\\b", "a\\b"},
      {"Café", "café"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(wikilink_key(text), key) << text;
}

}  // namespace
}  // namespace lirn::bridge
