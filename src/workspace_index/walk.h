#pragma once

// Which files of a workspace are documents of the index, and the walk that
// finds them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirn::workspace_index {

struct WalkedDocument {
  std::optional<std::uint64_t> mtime;  // ms since the epoch
  std::string path;                    // workspace text + "/" + relative path
  std::string relative_path;
  std::string name;
  std::uint64_t size = 0;
};

struct WalkLimits {
  std::size_t max_entries = 200'000;
  int max_depth = 64;
};

struct WalkOptions {
  WalkLimits limits;
  // Whether a file name is a document (an enabled file kind); the default
  // asks the shared file-kind table.
  std::function<bool(std::string_view name)> is_document;
  // Polled between entries; true stops the walk.
  std::function<bool()> should_stop;
};

// A folder holding a file "pyvenv.cfg" or a valid "CACHEDIR.TAG".
bool is_tool_directory(const std::filesystem::path& dir);

// The default document test: the name's file kind is known and enabled.
bool is_document_name(std::string_view name);

// Appends the documents under `dir` (depth first, listing order) to `out`.
// Temporaries that a killed writer left beside a document are removed as the
// walk passes them (remove_abandoned_temp_file_at).
void walk_index_documents(const std::filesystem::path& dir, std::string_view path_text,
                          std::string_view relative_path, int depth,
                          std::vector<WalkedDocument>& out, const WalkOptions& options = {});

}  // namespace lirn::workspace_index
