// A helper killed in the middle of saving a note leaves its partial
// temporary beside the note; the next helper that starts on the registry
// removes it, and the note is one whole version throughout.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "bridge/bridge_test_client.h"
#include "bridge/records/discovery_record.h"
#include "bridge/setup/isolation.h"
#include "bridge/setup/loopback_http.h"
#include "harness.h"

namespace lirn::bridge::cli {
namespace {

using namespace std::chrono_literals;
using lirn::bridge::test::ChildProcess;
using lirn::bridge::test::in_own_network_namespace;
using lirn::bridge::test::WireConnection;
using test::BridgeHome;

// Includes the note's own name, a.md, so only temporaries for that note match. The watch and the
// directory scan both compare just the start of a name and leave the rest open.
constexpr std::string_view kTempPrefix = ".a.md.lirn-bridge-";

std::optional<std::string> temp_beside(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename();
    if (name.starts_with(kTempPrefix)) return name;
  }
  return std::nullopt;
}

// Blocks until a file whose name starts with kTempPrefix is created in `dir`
// (true), or the deadline passes.
bool wait_for_temp_created(int inotify_fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // One read can return several records, and the cast below needs the buffer aligned for
  // inotify_event.
  alignas(inotify_event) char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
    // The descriptor is non-blocking, so an empty queue returns -1 at once and the short sleep
    // keeps the loop from spinning. Other read errors are retried the same way until the deadline.
    if (n <= 0) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    for (char* p = buffer; p < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      if (event->len > 0 && std::string_view(event->name).starts_with(kTempPrefix)) return true;
      // Records vary in length: len counts the name with its padding, so the next record starts
      // that far past the fixed header.
      p += sizeof(inotify_event) + event->len;
    }
  }
  return false;
}

std::string put_request(const std::string& token, const std::string& hash, const std::string& mtime,
                        std::size_t lines) {
  std::string content;
  content.reserve(lines * 66);
  // Backslash and n go out as a JSON escape, so each line takes 66 bytes in the request but 65
  // once decoded.
  for (std::size_t i = 0; i < lines; ++i) content += std::string(64, 'b') + "\\n";
  std::string body = R"({"content":")" + content + R"(","expectedHash":")" + hash +
                     R"(","expectedMtime":)" + mtime + "}";
  return "PUT /api/docs/" + token +
         " HTTP/1.1\r\nHost: 127.0.0.1:9898\r\nContent-Type: application/json\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(ServeCommand, TemporaryOfAHelperKilledMidSaveIsRemovedByTheNextHelper) {
  in_own_network_namespace([] {
    BridgeHome user;
    user.enable();
    for (const auto& entry : user.env) {
      const auto eq = entry.find('=');
      ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    const auto notes = user.note.parent_path();
    const std::string original = lirn::test::read_file(user.note);
    constexpr std::size_t kLines = 500'000;  // about 32 MB: writing it takes a while

    auto start_helper = [&](int n) {
      auto helper = std::make_unique<ChildProcess>(user.program, std::vector<std::string>{"serve"},
                                                   user.tmp.path(), "serve-" + std::to_string(n));
      // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
      // return the helper.
      EXPECT_FALSE(helper->wait_for_log("Lirn Bridge helper is serving", 30s).empty())
          << helper->err();
      return helper;
    };

    std::string token;
    std::optional<std::string> leftover;
    // A save that finishes before the kill leaves no temporary, so the round is repeated with a
    // new helper, up to five times. The token is obtained once and reused, but hash and mtime are
    // read again each round because a finished save has changed the note.
    for (int attempt = 0; attempt < 5 && !leftover; ++attempt) {
      auto helper = start_helper(attempt);
      if (token.empty()) {
        auto record = read_discovery_record(discovery_record_path(user.app_data));
        ASSERT_TRUE(record);
        auto registered =
            setup::loopback_http_request(9898, "POST", "/api/register",
                                         R"({"registrationSecret":")" + record->registrationSecret +
                                             R"(","path":")" + user.note.string() + R"("})");
        ASSERT_TRUE(registered && registered->status == 200);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(registered->body, m, std::regex(R"re("token":"([^"]+)")re")));
        token = m[1];
      }
      auto state = setup::loopback_http_request(9898, "GET", "/api/docs/" + token, std::nullopt);
      ASSERT_TRUE(state && state->status == 200);
      std::smatch hash, mtime;
      ASSERT_TRUE(std::regex_search(state->body, hash, std::regex(R"re("hash":"([^"]+)")re")));
      ASSERT_TRUE(std::regex_search(state->body, mtime, std::regex(R"("mtime":(\d+))")));

      // The watch must exist before the request is sent, or the creation could be missed.
      // IN_CREATE does not report a rename into place.
      int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      ASSERT_GE(::inotify_add_watch(watch, notes.c_str(), IN_CREATE), 0);
      // Sending about 33 MB can block until the helper reads it, so it runs beside the watch. The
      // matches point into state->body, which therefore has to outlive the join.
      std::thread writer([&] {
        WireConnection connection(9898, false, 60'000);
        (void)connection.send(put_request(token, hash[1], mtime[1], kLines));
      });
      // Kept in a variable and asserted only after the join: a failed ASSERT returns from the
      // lambda, and destroying a joinable std::thread ends the process.
      const bool writing = wait_for_temp_created(watch, 60s);
      // SIGKILL cannot be caught, so the helper gets no chance to clean up.
      helper->kill(SIGKILL);
      writer.join();
      ::close(watch);
      ASSERT_TRUE(writing) << "the helper never began the write";
      leftover = temp_beside(notes);  // none when the rename won the race
    }
    ASSERT_TRUE(leftover) << "no kill landed inside the write";
    // Either version is acceptable here, but never a mixture: the old text, or 500,000 lines of 65
    // bytes, which is 32,500,000 bytes.
    const std::string after_kill = lirn::test::read_file(user.note);
    EXPECT_TRUE(after_kill == original || after_kill.size() == kLines * 65);

    auto next = start_helper(99);
    // Removal is polled for, so the test does not depend on it being done before the helper logs
    // that it is serving.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::filesystem::exists(notes / *leftover) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(std::filesystem::exists(notes / *leftover)) << *leftover;
    EXPECT_EQ(lirn::test::read_file(user.note), after_kill);
  });
}

}  // namespace
}  // namespace lirn::bridge::cli
