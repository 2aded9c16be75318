/*
 * Tests the document registry, which gives each registered file a token and finds the file again
 * by that token. A registry keeps a table in memory and normally a store file behind it:
 * registering writes to the store, and a lookup that misses reads the store again if the file
 * looks changed. Several registries, threads or processes may share one store, so a write has to
 * keep entries that others added. Opening a registry also prepares the folder, creates or recovers
 * the store and settles the secret, and it falls back to memory alone if the store cannot be read.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "bridge/records/document_registry.h"
#include "bridge/records/registry_store.h"
#include "common/paths.h"
#include "support/temp_dir.h"

namespace lirn::bridge {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedTempDir;
using test::write_file;
using Kind = DocumentRegistryError::Kind;

// A temp folder named by its canonical path, with a store inside.
struct Fixture {
  // Members are initialised in the order declared, so temp must come before root, and root before
  // store.
  ScopedTempDir temp;
  // Registered paths come back in canonical form. Without this step, a temp folder reached through
  // a symlink would make the string comparisons in the tests fail.
  fs::path root = fs::path(*canonicalize(temp.path().string()));
  fs::path store = root / "app" / "document_registry.json";

  // Writes the file and returns its absolute path. Registration resolves the path on disk, so the
  // file has to exist first.
  fs::path note(const std::string& rel, const std::string& content = "# hi\n") {
    write_file(root / rel, content);
    return root / rel;
  }
};

TEST(DocumentRegistry, SameTokenForEverySpellingOfOnePath) {
  Fixture f;
  const fs::path file = f.note("notes/a.md");
  fs::create_directory_symlink(f.root / "notes", f.root / "linked");
  auto registry = open_document_registry(f.store);

  auto first = register_document(registry, file.string(), std::nullopt);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->token.size(), 16u);
  EXPECT_EQ(first->displayName, "a.md");
  // The spellings go through a dot, a dot-dot and a symlinked parent folder. They all resolve to
  // notes/a.md, and the token follows the resolved path.
  for (const std::string& spelling :
       {(f.root / "notes/./a.md").string(), (f.root / "notes/../notes/a.md").string(),
        (f.root / "linked/a.md").string()}) {
    auto again = register_document(registry, spelling, std::nullopt);
    ASSERT_TRUE(again) << spelling << ": " << again.error().message();
    EXPECT_EQ(again->token, first->token) << spelling;
  }
  auto entry = lookup_document(registry, first->token);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->path, file.string());
  // With no asset root given, the file's own folder is used.
  EXPECT_EQ(entry->assetRoot, (f.root / "notes").string());

  // A second registration replaces the entry, asset root included.
  ASSERT_TRUE(register_document(registry, file.string(), f.root.string()));
  EXPECT_EQ(lookup_document(registry, first->token)->assetRoot, f.root.string());
}

TEST(DocumentRegistry, RegistrationFailures) {
  Fixture f;
  const fs::path file = f.note("a.md");
  f.note("readme.txt");
  fs::create_directories(f.root / "folder.md");
  // The target can be registered by itself, so a refusal here is about the link and not about what
  // it points to.
  fs::create_symlink(file, f.root / "link.md");
  auto registry = open_document_registry(f.store);

  struct Case {
    std::string path;
    std::optional<std::string> asset_root;
    Kind kind;
    std::string message_prefix;
  };
  // The missing file, the folder and the link all end in .md, so they get past the check on the
  // extension and each fails for its own reason. The last path holds a NUL byte and needs its
  // explicit length of 7, as a plain C string would end after /a.
  const std::vector<Case> cases{
      {"notes/a.md", std::nullopt, Kind::NotAbsolute, "registered path must be absolute"},
      {(f.root / "readme.txt").string(), std::nullopt, Kind::UnsupportedKind,
       "only Markdown, CSV, JSON and JSONL files are supported"},
      {(f.root / "missing.md").string(), std::nullopt, Kind::CanonicalizeFailed,
       "failed to canonicalize registered path: No such file or directory (os error 2)"},
      {(f.root / "folder.md").string(), std::nullopt, Kind::Directory,
       "directories cannot be registered"},
      {(f.root / "link.md").string(), std::nullopt, Kind::Symlink,
       "symlink registrations are not supported"},
      {file.string(), file.string(), Kind::Directory, "directories cannot be registered"},
      {file.string(), (f.root / "nope").string(), Kind::CanonicalizeFailed,
       "failed to canonicalize registered path: "},
      {f.root.string() + std::string("/a\0b.md", 7), std::nullopt, Kind::CanonicalizeFailed,
       "failed to canonicalize registered path: "},
  };
  for (const Case& c : cases) {
    // The view points into the case, which outlives the call.
    std::optional<std::string_view> root;
    if (c.asset_root) root = *c.asset_root;
    auto result = register_document(registry, c.path, root);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().kind, c.kind) << c.path;
    EXPECT_TRUE(result.error().message().starts_with(c.message_prefix))
        << c.path << ": " << result.error().message();
  }
}

TEST(DocumentRegistry, TokensSurviveReopenAndUnknownTokensFail) {
  Fixture f;
  const fs::path file = f.note("a.md");
  std::string token;
  {
    // The inner scope destroys this registry, so the reopened one can know the token only from the
    // store file.
    auto registry = open_document_registry(f.store);
    token = register_document(registry, file.string(), std::nullopt)->token;
  }
  auto reopened = open_document_registry(f.store);
  auto entry = lookup_document(reopened, token);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->path, file.string());
  EXPECT_EQ(register_document(reopened, file.string(), std::nullopt)->token, token);

  // Sixteen characters is the length of a real token, so this one fails because it is not found.
  auto unknown = lookup_document(reopened, "AAAAAAAAAAAAAAAA");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown document token");
}

TEST(DocumentRegistry, LookupFindsWhatAnotherRegistryRegisteredSince) {
  Fixture f;
  const fs::path file = f.note("a.md");
  // Opened before the registration, so its table lacks the entry. The lookup misses, reads the
  // store again and finds it there.
  auto mine = open_document_registry(f.store);
  auto other = open_document_registry(f.store);  // same file, same secret
  auto registered = register_document(other, file.string(), std::nullopt);
  ASSERT_TRUE(registered);
  EXPECT_TRUE(lookup_document(mine, registered->token));
}

TEST(DocumentRegistry, TheStoreIsReReadOnlyWhenTheFileChanged) {
  Fixture f;
  const fs::path a = f.note("a.md");
  const fs::path b = f.note("b.md");
  auto mine = open_document_registry(f.store);
  auto other = open_document_registry(f.store);
  const std::string token_a = register_document(mine, a.string(), std::nullopt)->token;
  const std::string token_b = register_document(other, b.string(), std::nullopt)->token;
  // Another program's entry is found after it wrote the file.
  EXPECT_TRUE(lookup_document(mine, token_b));

  // The same bytes with one token replaced, written in place with the old
  // size and mtime kept: the registry cannot tell, so it serves its table.
  struct stat before {};
  ASSERT_EQ(::stat(f.store.c_str(), &before), 0);
  std::string text = read_file(f.store);
  // Also sixteen characters, like the token it replaces, so the file keeps its size.
  const std::string planted = "ZZZZZZZZZZZZZZZZ";
  text.replace(text.find(token_b), token_b.size(), planted);
  { std::ofstream(f.store, std::ios::binary | std::ios::in) << text; }
  // Writing moved the mtime, so it is put back to the nanosecond. The change time cannot be
  // restored this way, which means the registry must not use it to detect a change.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.store.c_str(), times, 0), 0);
  EXPECT_FALSE(lookup_document(mine, planted));
  // Any change of the file's mtime makes the next miss read it.
  const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.store.c_str(), later, 0), 0);
  // Moving the mtime by one second is enough: the miss now reads the file and finds the planted
  // token.
  EXPECT_TRUE(lookup_document(mine, planted));
  EXPECT_TRUE(lookup_document(mine, token_a));
}

TEST(DocumentRegistry, OpeningTightensTheFolderAndRemovesTemporaryFilesOfProcessesThatAreGone) {
  Fixture f;
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  // The child has to be waited for, because a zombie still holds its process id and would not
  // count as gone.
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const fs::path dir = f.store.parent_path();
  // Builds names of the form document_registry.json.<tag>.tmp; in the names to be cleaned up the
  // tag is a process id, a dash and a number.
  const auto temp = [&](const std::string& tag) {
    return dir / ("document_registry.json." + tag + ".tmp");
  };
  write_file(temp(std::to_string(dead) + "-3"), "{");
  write_file(temp(std::to_string(getppid()) + "-1"), "{");  // a live writer
  // A tag without a process id must be left alone, and so must a file that belongs to another base
  // name, as on the next line.
  write_file(temp("notes"), "{");                           // not ours
  write_file(dir / "other.json.12345-1.tmp", "{");

  // Loosened after the files are in place, so that opening is what brings the mode back to 0700.
  fs::permissions(dir, fs::perms(0755));  // as an older build left it
  auto registry = open_document_registry(f.store);
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);  // it holds the secret
  EXPECT_FALSE(fs::exists(temp(std::to_string(dead) + "-3")));
  EXPECT_TRUE(fs::exists(temp(std::to_string(getppid()) + "-1")));
  EXPECT_TRUE(fs::exists(temp("notes")));
  EXPECT_TRUE(fs::exists(dir / "other.json.12345-1.tmp"));
}

TEST(DocumentRegistry, CorruptStoreIsMovedAsideAndRecreated) {
  Fixture f;
  write_file(f.store, "not json");
  auto registry = open_document_registry(f.store);
  // The bad bytes are kept under a new name, so nothing is lost when a fresh store takes the old
  // one's place.
  EXPECT_EQ(read_file(fs::path(f.store.string() + ".corrupt")), "not json");
  auto stored = read_registry_store_file(f.store);
  ASSERT_TRUE(stored);
  // The secret in use must equal the one just written, or a later open would work with a different
  // secret.
  EXPECT_EQ(stored->tokenSecret, registry.token_secret());
  EXPECT_EQ(stored->tokenSecret.size(), 64u);
  EXPECT_TRUE(stored->entries.empty());
  EXPECT_EQ(fs::status(f.store).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(DocumentRegistry, UnreadableStoreRunsInMemoryAndLeavesItAlone) {
  Fixture f;
  // Reading this path fails with an I/O error, not with bad content. Moving it aside would be
  // wrong here, so the registry gives up the store and store_path is empty.
  fs::create_directories(f.store);  // a folder where the file should be
  const fs::path file = f.note("a.md");
  auto registry = open_document_registry(f.store);
  EXPECT_FALSE(registry.store_path());
  auto registered = register_document(registry, file.string(), std::nullopt);
  ASSERT_TRUE(registered);
  // Registration and lookup still work from the table in memory.
  EXPECT_TRUE(lookup_document(registry, registered->token));
  EXPECT_TRUE(fs::is_directory(f.store));
  EXPECT_TRUE(fs::is_empty(f.store));
}

TEST(DocumentRegistry, EmptySecretDropsEntriesAndDuplicateTokensKeepTheLater) {
  Fixture f;
  const fs::path a = f.note("a.md");
  const fs::path b = f.note("b.md");
  RegistryStoreFile file;
  // An empty secret makes the whole store unusable: a new secret is made and the entry below is
  // dropped with the old one.
  file.tokenSecret = "";
  file.entries.push_back(
      {"TOKEN", a.string(), f.root.string(), DocumentKind::markdown, "a.md", "a.md", 5});
  ASSERT_TRUE(write_registry_store_file(file, f.store));
  auto fresh = open_document_registry(f.store);
  EXPECT_NE(fresh.token_secret(), "");
  EXPECT_FALSE(lookup_document(fresh, "TOKEN"));

  file.tokenSecret = "secret";
  // The file object still holds the first entry, so the store now lists TOKEN twice, first for
  // a.md and then for b.md. The later one wins.
  file.entries.push_back(
      {"TOKEN", b.string(), f.root.string(), DocumentKind::csv, "b.md", "b.md", 6});
  ASSERT_TRUE(write_registry_store_file(file, f.store));
  auto kept = open_document_registry(f.store);
  EXPECT_EQ(kept.token_secret(), "secret");
  auto entry = lookup_document(kept, "TOKEN");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->path, b.string());
  // The stored kind was csv, but the path ends in .md.
  EXPECT_EQ(entry->kind, DocumentKind::markdown);  // taken again from the extension
}

TEST(DocumentRegistry, ConcurrentRegistrationsFromThreadsKeepEveryEntry) {
  Fixture f;
  std::vector<fs::path> files;
  for (int i = 0; i < 24; ++i) files.push_back(f.note("n" + std::to_string(i) + ".md"));
  auto registry = open_document_registry(f.store);
  std::vector<std::thread> threads;
  for (const fs::path& file : files) {
    // Captures the registry by reference because all the threads must share one object, and the
    // path by value.
    threads.emplace_back([&registry, file] {
      ASSERT_TRUE(register_document(registry, file.string(), std::nullopt));
    });
  }
  for (auto& t : threads) t.join();
  // Counts entries on disk, not in memory. If a thread could write an older table over a newer
  // one, fewer than 24 would remain.
  auto stored = read_registry_store_file(f.store);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->entries.size(), files.size());
}

TEST(DocumentRegistry, TwoProcessesRegisteringAtOnceKeepEachOthersEntries) {
  Fixture f;
  constexpr int kPerProcess = 20;
  // Made before the fork, p0 to p19 for the first child and p20 to p39 for the second, so the two
  // never register the same file.
  for (int i = 0; i < 2 * kPerProcess; ++i) f.note("p" + std::to_string(i) + ".md");
  { auto created = open_document_registry(f.store); }  // one secret for both

  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child opens its own registry after the fork, so the two share nothing but the store
      // file and must coordinate through it.
      auto registry = open_document_registry(f.store);
      int failures = 0;
      for (int i = 0; i < kPerProcess; ++i) {
        // Child 1 at step 3 takes 1 * 20 + 3, which is p23.md.
        const fs::path file = f.root / ("p" + std::to_string(p * kPerProcess + i) + ".md");
        if (!register_document(registry, file.string(), std::nullopt)) ++failures;
      }
      // Leaves without running destructors, otherwise the child would delete the temp folder that
      // its parent and sibling still use. At most 20 failures fit easily in an exit status.
      _exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  auto stored = read_registry_store_file(f.store);
  ASSERT_TRUE(stored) << stored.error().message;
  // A set, so that an entry stored twice cannot hide one that was lost; 40 different paths are
  // expected.
  std::set<std::string> paths;
  for (const auto& entry : stored->entries) paths.insert(entry.path);
  EXPECT_EQ(paths.size(), 2u * kPerProcess);
  // A later run sees the same tokens.
  auto reopened = open_document_registry(f.store);
  for (const auto& entry : stored->entries) EXPECT_TRUE(lookup_document(reopened, entry.token));
  // Both writers are finished, so a remaining .tmp file would be one that a write failed to rename
  // or remove.
  for (const auto& item : fs::directory_iterator(f.store.parent_path())) {
    EXPECT_FALSE(item.path().string().ends_with(".tmp")) << item.path();
  }
}

TEST(DocumentRegistry, NonUtf8PathStaysRegisteredInMemoryWithoutBreakingPersists) {
  Fixture f;
  // The byte 0xe9 followed by a dot is not valid UTF-8. The display name shows U+FFFD in its
  // place, while the path keeps the real byte.
  const fs::path odd = f.note("caf\xe9.md");
  const fs::path plain = f.note("plain.md");
  auto registry = open_document_registry(f.store);
  auto first = register_document(registry, odd.string(), std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->displayName, "caf\xEF\xBF\xBD.md");
  // The store writer refuses such a path outright, so the registry has to leave that entry out of
  // the file or this second registration could not be saved.
  ASSERT_TRUE(register_document(registry, plain.string(), std::nullopt));
  auto stored = read_registry_store_file(f.store);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->entries.size(), 1u);
  EXPECT_EQ(stored->entries[0].path, plain.string());
  // Found in memory alone, since the store holds just plain.md.
  EXPECT_TRUE(lookup_document(registry, first->token));
}

TEST(DisplayPath, Table) {
  struct Case {
    std::string path;
    std::optional<std::string> home;
    std::string expected;
  };
  // Below home the prefix becomes ~, with or without a slash at the end of home. The match covers
  // whole path components, so /home/annex is not inside /home/ann. Elsewhere the last two
  // components are shown, so /work/notes/a.md gives notes/a.md, and a path with no name gives
  // Untitled.md.
  const std::vector<Case> cases{
      {"/home/ann/notes/a.md", "/home/ann", "~/notes/a.md"},
      {"/home/ann/a.md", "/home/ann/", "~/a.md"},
      {"/home/ann", "/home/ann", "~"},
      {"/home/annex/a.md", "/home/ann", "annex/a.md"},
      {"/work/notes/a.md", "/home/ann", "notes/a.md"},
      {"/work/notes/a.md", std::nullopt, "notes/a.md"},
      {"/a.md", "/home/ann", "a.md"},
      {"/", std::nullopt, "Untitled.md"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_path_for(c.path, c.home), c.expected) << c.path;
  }
}

}  // namespace
}  // namespace lirn::bridge
