/*
 * Calls the program's entry point in-process and checks how the start switch launches the bridge
 * helper. The helper is replaced by a shell script that writes its arguments, data directory,
 * session and standard streams to a report file, which the test waits for and parses into a map.
 * Paths reach the entry point and the script through environment variables, set by scoped objects
 * that restore the old values when they go.
 */
#include "desktop/entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_app.h"
#include "support/temp_dir.h"

namespace lirn::test {
namespace {

// A stand-in helper that reports how it was started.
constexpr const char* kReportingHelper = R"sh(#!/bin/sh
in=$(readlink /proc/$$/fd/0)
out=$(readlink /proc/$$/fd/1)
err=$(readlink /proc/$$/fd/2)
{
  echo "args:$*"
  echo "data:$LIRN_BRIDGE_APP_DATA_DIR"
  echo "pid:$$"
  echo "sid:$(cut -d' ' -f6 /proc/$$/stat)"
  echo "in:$in"
  echo "out:$out"
  echo "err:$err"
} > "$REPORT.tmp"
mv "$REPORT.tmp" "$REPORT"
)sh";

class EnvVar {
 public:
  // The old value is read before setenv, since getenv's pointer may not survive the overwrite.
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty means the variable was unset, which differs from set to an empty string and is undone
  // with unsetenv.
  std::optional<std::string> old_;
};

// Takes the arguments by value because argv holds pointers into these strings, which must stay
// writable and alive through the call. The closing null is not counted in argc.
int run_entry(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return desktop::main_entry(static_cast<int>(args.size()), argv.data());
}

std::map<std::string, std::string> parse_report(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end - start);
    auto colon = line.find(':');
    // Splits at the first colon only, so "in:/dev/null" gives "in" and "/dev/null", and later
    // colons stay in the value.
    if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 1);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fields;
}

TEST(Entry, TheSwitchAnywhereStartsTheHelperDetachedAndExitsZero) {
  const std::vector<std::vector<std::string>> argvs = {
      {"lirn-desktop", "--start-bridge-helper"},
      {"lirn-desktop", "notes.md", "--verbose", "--start-bridge-helper", "ignored"},
      {"--start-bridge-helper"},  // the program path itself counts
  };
  for (const auto& argv : argvs) {
    ScopedTempDir dir;
    auto helper = dir / "lirn-bridge";
    write_file(helper, kReportingHelper);
    ::chmod(helper.c_str(), 0755);
    auto report = dir / "report";
    EnvVar helper_path("LIRN_BRIDGE_HELPER_PATH", helper.string());
    EnvVar data_home("XDG_DATA_HOME", (dir / "data").string());
    EnvVar report_path("REPORT", report.string());
    EnvVar inherited("LIRN_BRIDGE_APP_DATA_DIR", "/somewhere/else");

    EXPECT_EQ(run_entry(argv), 0);
    // The script writes to a temporary name and renames it, so a report that exists is complete.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(report); })) << argv.back();
    auto fields = parse_report(read_file(report));
    EXPECT_EQ(fields["args"], "serve");
    EXPECT_EQ(fields["data"], (dir / "data" / "co.corvath.lirn").string());
    // A session leader's session id equals its own pid; the next check rules out the test's own
    // session.
    EXPECT_EQ(fields["sid"], fields["pid"]) << "the helper leads its own session";
    EXPECT_NE(fields["sid"], std::to_string(::getsid(0)));
    for (const char* stream : {"in", "out", "err"})
      EXPECT_EQ(fields[stream], "/dev/null") << stream;
  }
}

TEST(Entry, AHelperThatCannotStartStillExitsZero) {
  ScopedTempDir dir;
  EnvVar helper_path("LIRN_BRIDGE_HELPER_PATH", (dir / "missing-helper").string());
  EXPECT_EQ(run_entry({"lirn-desktop", "--start-bridge-helper"}), 0);
  // Not executable either.
  write_file(dir / "plain", "#!/bin/sh\n");
  // Saves the missing-helper value set above; destruction in reverse order restores that first,
  // then the original.
  EnvVar plain("LIRN_BRIDGE_HELPER_PATH", (dir / "plain").string());
  EXPECT_EQ(run_entry({"lirn-desktop", "--start-bridge-helper"}), 0);
}

}  // namespace
}  // namespace lirn::test
