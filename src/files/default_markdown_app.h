#pragma once

// Whether Lirn is the default application for Markdown files. Not offered on
// this platform: every question gets the same fixed status.

#include <optional>
#include <string>
#include <string_view>

#include "common/json/writer.h"

namespace lirn::files {

inline constexpr std::string_view kDefaultMarkdownAppUnavailable =
    "Default Markdown app is currently not available on this computer.";

struct DefaultMarkdownAppStatus {
  bool supported = false;
  bool isDefault = false;
  std::optional<std::string> reason;
};

// {supported:false, isDefault:false, reason: the sentence above}.
DefaultMarkdownAppStatus default_markdown_app_status();

// {"supported","isDefault","reason"} in that order; an absent reason is null.
void write_default_markdown_app_status(json::Writer& writer,
                                       const DefaultMarkdownAppStatus& status);

}  // namespace lirn::files
