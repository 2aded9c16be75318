/*
 * Checks how directories are picked, mostly from made-up environments. Tables of cases go through
 * fake_env, which turns a map and an optional account home into an Environment, and path_or_error
 * flattens a result to a string so that one comparison covers both outcomes. Cases that depend on
 * what exists on disk build it in a temporary folder first. One test reads the process environment
 * itself and puts the changed variable back, and the last follows a settings file copied from the
 * legacy directory to the current one.
 */
#include "platform/directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "platform/legacy_settings.h"
#include "support/temp_dir.h"

namespace lirn::platform {
namespace {

namespace fs = std::filesystem;

// An environment made of a fixed table, and an optional account home.
Environment fake_env(std::map<std::string, std::string> vars,
                     std::optional<std::string> account_home = std::nullopt) {
  // The table is moved into the lambda, so the Environment stays usable after the arguments are
  // gone. A name with an empty value gives an empty string, distinct from an absent name's
  // nullopt.
  return Environment{
      [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
      },
      [account_home] { return account_home; },
  };
}

// The "error: " prefix keeps a failed lookup from equalling an expected path and shows its message
// in the test output.
std::string path_or_error(const PathResult& result) {
  return result ? result->string() : "error: " + result.error();
}

TEST(Directories, BaseDirectoriesFromTheEnvironment) {
  using Vars = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Vars vars;
    // Counts only when HOME gives nothing: with HOME=/h the value /passwd is ignored, with HOME
    // empty it becomes the home.
    std::optional<std::string> account_home;
    const char* data;   // app_data_dir
    const char* cache;  // workspace_index_dir
    // A nullptr in any of the three expected paths means that the call must fail. The fifth case
    // wants data and cache paths but no home, because the XDG variables supply both without one.
    const char* home;
  } cases[] = {
      {"defaults under HOME", Vars{{"HOME", "/h"}}, "/passwd", "/h/.local/share/co.corvath.lirn",
       "/h/.cache/co.corvath.lirn/workspace-index", "/h"},
      {"XDG overrides", Vars{{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}},
       std::nullopt, "/d/co.corvath.lirn", "/c/co.corvath.lirn/workspace-index", "/h"},
      {"empty and relative XDG values are ignored",
       Vars{{"HOME", "/h"}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", "rel/cache"}}, std::nullopt,
       "/h/.local/share/co.corvath.lirn", "/h/.cache/co.corvath.lirn/workspace-index", "/h"},
      {"no HOME: the account's home", Vars{{"HOME", ""}}, "/passwd",
       "/passwd/.local/share/co.corvath.lirn", "/passwd/.cache/co.corvath.lirn/workspace-index",
       "/passwd"},
      {"no home at all, XDG still works", Vars{{"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}},
       std::nullopt, "/d/co.corvath.lirn", "/c/co.corvath.lirn/workspace-index", nullptr},
      {"no home at all", Vars{}, std::nullopt, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env = fake_env(c.vars, c.account_home);
    auto check = [](const PathResult& got, const char* want) {
      if (want) {
        EXPECT_EQ(path_or_error(got), want);
      } else {
        // The assertion returns from the lambda only, so the case's other checks still run, and
        // error() is not read on a result that holds a path.
        ASSERT_FALSE(got.has_value()) << got->string();
        EXPECT_NE(got.error().find("home directory"), std::string::npos) << got.error();
      }
    };
    check(app_data_dir(env), c.data);
    check(workspace_index_dir(env), c.cache);
    check(home_dir(env), c.home);
  }
  Environment env = fake_env({{"HOME", "/h"}});
  EXPECT_EQ(path_or_error(legacy_app_data_dir(env)), "/h/.local/share/com.tamsen.lirn");
  EXPECT_EQ(path_or_error(app_cache_dir(env)), "/h/.cache/co.corvath.lirn");
}

// The legacy directory is chosen only when it exists and the primary does not; with both or
// neither, the primary wins. The variable overrides this for serve and leaves the cli result
// alone.
TEST(Directories, HelperRuleChoosesBetweenPrimaryLegacyAndVariable) {
  struct Case {
    const char* name;
    bool primary_exists;
    bool legacy_exists;
    // Optional, to tell an unset variable from an empty one: the last case expects serve to return
    // the empty path, not to fall back to the primary.
    std::optional<std::string> variable;
    const char* cli;    // relative to the data home
    const char* serve;  // relative to the data home, or the variable as given
  } cases[] = {
      {"neither", false, false, std::nullopt, "co.corvath.lirn", "co.corvath.lirn"},
      {"only legacy", false, true, std::nullopt, "com.tamsen.lirn", "com.tamsen.lirn"},
      {"both", true, true, std::nullopt, "co.corvath.lirn", "co.corvath.lirn"},
      {"only primary", true, false, std::nullopt, "co.corvath.lirn", "co.corvath.lirn"},
      {"variable wins for serve", false, true, "/given", "com.tamsen.lirn", "/given"},
      {"empty variable is taken as given", true, false, "", "co.corvath.lirn", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that directories made for one case cannot decide the next.
    test::ScopedTempDir tmp;
    const fs::path data = tmp / "data";
    if (c.primary_exists) fs::create_directories(data / "co.corvath.lirn");
    if (c.legacy_exists) fs::create_directories(data / "com.tamsen.lirn");
    std::map<std::string, std::string> vars{{"HOME", tmp.path()}, {"XDG_DATA_HOME", data}};
    if (c.variable) vars["LIRN_BRIDGE_APP_DATA_DIR"] = *c.variable;
    Environment env = fake_env(vars);

    EXPECT_EQ(path_or_error(bridge_cli_app_data_dir(env)), (data / c.cli).string());
    const std::string serve = std::string(c.serve);
    EXPECT_EQ(path_or_error(bridge_serve_app_data_dir(env)),
              c.variable ? serve : (data / serve).string());
    // The desktop's directory never moves.
    EXPECT_EQ(path_or_error(app_data_dir(env)), (data / "co.corvath.lirn").string());
  }
  // A primary that is a dangling link does not count as existing.
  test::ScopedTempDir tmp;
  fs::create_directories(tmp / "com.tamsen.lirn");
  // The data home here is the temporary folder itself, so both names sit directly in it. The
  // link's target is not created.
  fs::create_symlink(tmp / "nowhere", tmp / "co.corvath.lirn");
  Environment env = fake_env({{"XDG_DATA_HOME", tmp.path()}});
  EXPECT_EQ(path_or_error(bridge_cli_app_data_dir(env)), (tmp / "com.tamsen.lirn").string());
  // Without a data home there is no directory, even with the variable set,
  // except for serve.
  Environment homeless = fake_env({{"LIRN_BRIDGE_APP_DATA_DIR", "/given"}});
  EXPECT_FALSE(bridge_cli_app_data_dir(homeless).has_value());
  EXPECT_EQ(path_or_error(bridge_serve_app_data_dir(homeless)), "/given");
}

// A trailing slash is dropped, escaped quotes are resolved and a later assignment overrides an
// earlier one. Relative values, unterminated quotes, $HOMEX, commented lines and the longer key
// XDG_DOWNLOAD_DIRS do not count; when nothing usable is left, the result is Downloads under the
// home.
TEST(Directories, DownloadsFollowsUserDirsFile) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no user-dirs.dirs
    const char* want;  // relative results are under the home
  } cases[] = {
      {"no file", nullptr, "HOME/Downloads"},
      {"home relative", "XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n", "HOME/Herunterladen"},
      {"absolute with comments and spacing",
       "# written by xdg-user-dirs-update\n  XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOWNLOAD_DIR = \"/srv/dl/\"\n",
       "/srv/dl"},
      {"escapes", "XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"\n", "HOME/My \"Files\""},
      {"last assignment wins", "XDG_DOWNLOAD_DIR=\"$HOME/one\"\nXDG_DOWNLOAD_DIR=\"$HOME/two\"\n",
       "HOME/two"},
      {"just $HOME", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", "HOME"},
      {"unsupported forms fall back",
       "XDG_DOWNLOAD_DIR=relative/dir\nXDG_DOWNLOAD_DIR=\"dl\"\nXDG_DOWNLOAD_DIR=\"$HOMEX/a\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/unterminated\n#XDG_DOWNLOAD_DIR=\"/commented\"\n",
       "HOME/Downloads"},
      {"other keys only", "XDG_DOWNLOAD_DIRS=\"/not-this\"\nXDG_MUSIC_DIR=\"/m\"\n",
       "HOME/Downloads"},
  };
  // The cases run twice, with the file under the home's .config and then under XDG_CONFIG_HOME,
  // which must be followed when set.
  for (bool config_home_set : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (config_home_set ? " (XDG_CONFIG_HOME)" : ""));
      test::ScopedTempDir tmp;
      const fs::path home = tmp / "home";
      const fs::path config = config_home_set ? tmp / "cfg" : home / ".config";
      if (c.file) test::write_file(config / "user-dirs.dirs", c.file);
      std::map<std::string, std::string> vars{{"HOME", home}};
      if (config_home_set) vars["XDG_CONFIG_HOME"] = config;
      std::string want = c.want;
      // Only a leading HOME is replaced: with the home /t/home, "HOME/two" loses its first four
      // characters and becomes "/t/home/two", while "/srv/dl" stays as it is.
      if (want.starts_with("HOME")) want = home.string() + want.substr(4);
      EXPECT_EQ(path_or_error(downloads_dir(fake_env(vars))), want);
    }
  }
}

TEST(Directories, ProcessEnvironmentIsRead) {
  test::ScopedTempDir tmp;
  const char* old = std::getenv("XDG_CACHE_HOME");
  // Copied before setenv runs, since changing the variable may invalidate the pointer that getenv
  // returned.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_CACHE_HOME", tmp.path().c_str(), 1);
  // Called without an Environment, so it reads the real process variables. The result is kept and
  // checked after the variable has been restored, because later tests share the process.
  PathResult dir = workspace_index_dir();
  if (saved)
    ::setenv("XDG_CACHE_HOME", saved->c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(path_or_error(dir), (tmp / "co.corvath.lirn/workspace-index").string());
}

// The steps build on one another in the same folder: nothing to copy, then a copy, then a copy
// that must be kept.
TEST(LegacySettings, CopiedOnceWhenOnlyTheLegacyDirectoryHasThem) {
  test::ScopedTempDir tmp;
  const fs::path data = tmp / "data";
  const fs::path app = data / "co.corvath.lirn";
  const fs::path legacy = data / "com.tamsen.lirn/agent_bridge.json";
  Environment env = fake_env({{"XDG_DATA_HOME", data}});

  // Nothing anywhere: nothing happens, nothing is created.
  ASSERT_TRUE(migrate_legacy_agent_bridge_settings(app, env).has_value());
  EXPECT_FALSE(fs::exists(app));

  test::write_file(legacy, "{\"version\":1}");
  auto copied = migrate_legacy_agent_bridge_settings(app, env);
  ASSERT_TRUE(copied.has_value()) << copied.error();
  EXPECT_EQ(test::read_file(app / "agent_bridge.json"), "{\"version\":1}");
  // The legacy file must stay where it was: the settings are copied, not moved.
  EXPECT_EQ(test::read_file(legacy), "{\"version\":1}");
  struct stat st {};
  ASSERT_EQ(::stat((app / "agent_bridge.json").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. The file and the directory created for it are
  // both open to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(app.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Later runs keep the copy even when the legacy file changes.
  test::write_file(legacy, "{\"version\":1,\"changed\":true}");
  ASSERT_TRUE(migrate_legacy_agent_bridge_settings(app, env).has_value());
  EXPECT_EQ(test::read_file(app / "agent_bridge.json"), "{\"version\":1}");

  // An unreadable legacy entry (a directory) is reported.
  test::ScopedTempDir other;
  // Uses a second folder because the first already holds a copy, which a later run keeps.
  // create_directories makes the last component a directory too, so the entry exists but reading
  // it as a file fails.
  fs::create_directories(other / "data/com.tamsen.lirn/agent_bridge.json");
  auto failed = migrate_legacy_agent_bridge_settings(other / "data/co.corvath.lirn",
                                                     fake_env({{"XDG_DATA_HOME", other / "data"}}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("Is a directory"), std::string::npos) << failed.error();

  // Without a data home (no APPDATA) nothing is copied.
  ASSERT_TRUE(migrate_legacy_agent_bridge_settings(tmp / "elsewhere", fake_env({})).has_value());
  EXPECT_FALSE(fs::exists(tmp / "elsewhere"));
}

}  // namespace
}  // namespace lirn::platform
