#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_error.h"

namespace lirn {

// How the temporary sibling of a target is named. Each rule has a base form;
// the name actually used inserts a per-call tag before the final ".tmp" (see
// unique_temp_sibling_name), so that no two writers -- two processes, or two
// threads of one process -- ever share a temporary file.
enum class TempNameRule {
  // "<name>.tmp" (browser_bridge.json, agent_bridge.json, last_session.json).
  kAppendTmp,
  // "<name>.<pid>.tmp" (document_registry.json).
  kAppendPidTmp,
  // "<stem>.<pid>.tmp", the extension replaced (bridge_link_ports.json).
  kReplaceExtensionPidTmp,
  // ".<name>.lirn-bridge-<pid>.tmp", hidden beside a user's document. Its
  // unique form also carries the writer's start ("<pid>-<n>-<start>"), so a
  // file left by a killed writer can be told from one being written.
  kHiddenBridgePidTmp,
};

// The base form of the rule for the file name `name` written by process `pid`.
std::string temp_sibling_name(std::string_view name, TempNameRule rule, pid_t pid);

// The name a write actually uses: the base form with "<pid>-<n>" in place of
// its "<pid>" (kAppendTmp gains ".<pid>-<n>" before ".tmp";
// kHiddenBridgePidTmp gets "<pid>-<n>-<start>", the start in clock ticks
// since boot as process_start_ticks gives it), where n counts the calls of
// this process. Every name still begins with the target's name (its
// stem for kReplaceExtensionPidTmp) and ends in ".tmp", so filters for
// temporary files and clean-up by prefix keep working. Thread-safe.
std::string unique_temp_sibling_name(std::string_view name, TempNameRule rule);

// A document's temporary sibling (kHiddenBridgePidTmp) read back from its
// file name. Names that older builds left, "<pid>-<n>" or "<pid>" alone in
// place of the tag, are recognised too; they carry no start.
struct DocumentTempName {
  std::string_view document;  // the document's file name
  pid_t pid = 0;
  std::optional<std::uint64_t> start_ticks;
};
std::optional<DocumentTempName> parse_document_temp_name(std::string_view file_name);

// Removes the document temporaries in `dir` whose writer is gone (a process
// killed mid-write leaves its partial file behind); only those of the
// document named `document` when given. A writer counts as gone when its pid
// runs no process, or a process that started at another time than the name
// says; for an older name without a start, one that started after the file
// was last written. Touches only regular files of this user, in `dir`
// itself, whose names have exactly that form. Gives the number removed.
std::size_t remove_abandoned_temp_files(const std::filesystem::path& dir,
                                        std::optional<std::string_view> document = std::nullopt);

// The same for the entry `name` of the open directory `dir_fd`; true when it
// was such a file and is removed.
bool remove_abandoned_temp_file_at(int dir_fd, const char* name);

struct AtomicWriteOptions {
  TempNameRule temp_name = TempNameRule::kAppendTmp;
  // The file holds secrets or tokens: the temporary file (and so the target)
  // is created 0600 and missing directories are created 0700.
  bool secret = false;
  // Exact permission bits for the target, applied to the temporary file before
  // the rename regardless of the umask (a document write passes the original
  // file's mode). Wins over `secret` for the file's bits.
  std::optional<mode_t> mode = std::nullopt;
};

// Replaces the contents of a target file so that readers, and the file after a
// crash, see either the old bytes or the new ones, never a mix:
//   1. create the missing parent directories (for kHiddenBridgePidTmp, also
//      remove the target's abandoned temporaries),
//   2. create the temporary sibling exclusively (O_EXCL, O_NOFOLLOW),
//   3. write the bytes and fsync the file,
//   4. rename it over the target and fsync the directory.
// Every descriptor is close-on-exec. On failure the temporary file is removed
// and the target is left as it was. The error text names the failed step and
// path and ends with the operating system's description, e.g.
// "create directory /a/b: Permission denied".
//
// Thread-safe; concurrent writers of one target never corrupt it (the last
// rename wins). Serialising read-modify-write cycles is the caller's job.
class AtomicFileWriter {
 public:
  // Steps 1 and 2.
  static std::expected<AtomicFileWriter, FileError> begin(const std::filesystem::path& target,
                                                          const AtomicWriteOptions& options = {});

  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~AtomicFileWriter();

  // Appends bytes to the temporary file (step 3, first half). May be called
  // several times.
  std::expected<void, FileError> write(std::string_view bytes);

  // fsync and close the temporary file (step 3, second half), so that a
  // caller can check the target's version after the slow part and just
  // before the rename. Nothing more can be written afterwards.
  std::expected<void, FileError> sync();

  // sync() unless done, rename over the target, fsync the directory. The
  // writer is spent afterwards, whatever the outcome.
  std::expected<void, FileError> commit();

  const std::filesystem::path& temp_path() const { return temp_path_; }
  const std::filesystem::path& target() const { return target_; }

 private:
  AtomicFileWriter(std::filesystem::path target, std::filesystem::path temp_path, int fd);
  void discard() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temp_path_;
  int fd_ = -1;
  bool synced_ = false;
};

// The whole sequence in one call.
std::expected<void, FileError> write_file_atomically(const std::filesystem::path& target,
                                                     std::string_view bytes,
                                                     const AtomicWriteOptions& options = {});

// Creates `dir` and its missing parents; each new directory gets `mode`
// masked by the umask. Existing directories are left as they are. Error texts
// as above; a path component that exists but is no directory is an error.
std::expected<void, FileError> create_directory_tree(const std::filesystem::path& dir, mode_t mode);

// Takes group and other access away from an existing directory of ours that
// holds secrets (made 0755 by an older build). A missing directory, a
// symlink or one owned by another user is left alone.
void tighten_private_directory(const std::filesystem::path& dir);

}  // namespace lirn
