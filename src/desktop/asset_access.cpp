/*
 * Lets images be loaded from a workspace or from the folder of a single document by adding
 * directories to the asset roots. A document inside the given workspace opens the whole workspace;
 * otherwise only its own folder is opened. Errors begin with what is unavailable.
 */
#include "desktop/asset_access.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/file_kinds.h"

namespace lirn::desktop {
namespace {

std::unexpected<std::string> refused(std::string_view what, std::string_view why) {
  return std::unexpected(std::string(what) + ": " + std::string(why));
}

}  // namespace

std::expected<std::string, std::string> allow_workspace_assets(framework::AssetRoots& roots,
                                                               std::string_view workspace_path) {
  auto allowed = roots.allow_directory(workspace_path);
  if (!allowed) return refused("Workspace images unavailable", allowed.error());
  return allowed;
}

std::expected<std::string, std::string> allow_document_assets(
    framework::AssetRoots& roots, std::string_view document_path,
    std::optional<std::string_view> workspace_path) {
  constexpr std::string_view kWhat = "Document images unavailable";
  // An embedded NUL would cut the path short at c_str(), so lstat would test another path than the
  // one given.
  if (document_path.empty() || document_path.front() != '/' ||
      document_path.find('\0') != std::string_view::npos)
    return refused(kWhat, "not an absolute path");
  const FileKind* kind = file_kind_for_path(document_path);
  if (kind == nullptr || !kind->enabled) return refused(kWhat, "not a supported document");
  std::string document(document_path);
  struct stat st {};
  // lstat does not follow a link in the last component, so a symbolic link is refused as "not a
  // file".
  if (::lstat(document.c_str(), &st) != 0) return refused(kWhat, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return refused(kWhat, "not a file");

  auto slash = document.rfind('/');
  // "/docs/a" gives "/docs"; for "/a" the slash is at 0 and the cut would be empty, hence the
  // explicit "/".
  auto folder = framework::canonical_path(slash == 0 ? "/" : document.substr(0, slash));
  if (!folder) return refused(kWhat, std::strerror(folder.error()));
  if (workspace_path && !workspace_path->empty()) {
    auto workspace = framework::canonical_path(*workspace_path);
    // A workspace that cannot be resolved is no error; the document's folder is used instead.
    if (workspace && framework::path_is_within(*workspace, *folder))
      return allow_workspace_assets(roots, *workspace);
  }
  auto allowed = roots.allow_directory(*folder);
  if (!allowed) return refused(kWhat, allowed.error());
  return allowed;
}

}  // namespace lirn::desktop
