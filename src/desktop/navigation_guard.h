#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace lirn::desktop {

// Whether the front end's development server counts as our own page. Only
// development builds trust it: in a release build any local process could
// listen on that port and get the whole command surface.
#ifdef NDEBUG
inline constexpr bool kTrustDevServer = false;
#else
inline constexpr bool kTrustDevServer = true;
#endif

// Our own pages: the application scheme on host localhost (any port), and
// http://localhost:1420 exactly when the development server is trusted.
bool is_own_origin(std::string_view url, bool trust_dev_server = kTrustDevServer);

// The local path of a file: URL (empty host or "localhost", percent-decoded),
// or none.
std::optional<std::string> file_url_to_path(std::string_view url);

struct NavigationDecision {
  enum class Kind { allow, open_document, block };
  Kind kind = Kind::block;
  std::string path;  // open_document only
};

// allow for our own pages; open_document for a file: URL naming an existing
// regular file of an enabled kind; block for everything else.
NavigationDecision classify_navigation(std::string_view url,
                                       bool trust_dev_server = kTrustDevServer);

// The navigation hook: a followed link to a note opens it as a document.
bool guard_navigation(framework::AppHandle& app, std::string_view label, std::string_view url);

}  // namespace lirn::desktop
