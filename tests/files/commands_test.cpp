/*
 * Pins the exact replies of two kinds of file commands: the default Markdown app calls, which have
 * a fixed JSON answer, and the clipboard copy, which goes through a replaceable desktop hook.
 */
#include "files/commands.h"

#include <gtest/gtest.h>

#include "files/desktop_hooks.h"

namespace lirn::files {
namespace {

TEST(DefaultMarkdownApp, FixedUnsupportedStatus) {
  const std::string expected =
      R"({"supported":false,"isDefault":false,"reason":"Default Markdown app is currently not available on this computer."})";
  EXPECT_EQ(commands::get_default_markdown_app_status(), expected);
  EXPECT_EQ(commands::make_lirn_default_markdown_app(), expected);
  // Asked again after the attempt to become the default, to show that the attempt changed nothing.
  EXPECT_EQ(commands::get_default_markdown_app_status(), expected);
}

TEST(Clipboard, UsesTheInstalledHookAndReportsItsError) {
  // An empty set of hooks must give a readable error, not a call into an empty function.
  set_desktop_hooks({});
  EXPECT_EQ(commands::copy_text_to_clipboard("x").error(), "The clipboard is not available.");

  std::string copied;
  DesktopHooks hooks;
  hooks.copy_text = [&](std::string_view text) -> std::expected<void, std::string> {
    copied = text;
    return {};
  };
  set_desktop_hooks(hooks);
  EXPECT_EQ(commands::copy_text_to_clipboard("line\nnext").value(), "null");
  EXPECT_EQ(copied, "line\nnext");

  hooks.copy_text = [](std::string_view) -> std::expected<void, std::string> {
    return std::unexpected("no display");
  };
  set_desktop_hooks(hooks);
  EXPECT_EQ(commands::copy_text_to_clipboard("x").error(),
            "Failed to copy to the clipboard: no display");
  // The hooks are global, so they are emptied for the tests that follow.
  set_desktop_hooks({});
}

}  // namespace
}  // namespace lirn::files
