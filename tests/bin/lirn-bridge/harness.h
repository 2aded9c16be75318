/*
 * Provides a throwaway user whose files and environment steer the program, and a small TCP server
 * that plays a bridge with scripted replies. A run spawns the program, polls it to its end and
 * returns exit code, output and time. Helpers that outlive a run are found through an environment
 * entry naming the data home, so a test that changes this entry loses the clean-up. The server
 * works on its own thread, and a mutex guards the requests it records.
 */
#pragma once

// Runs the real lirn-bridge program against a temp HOME and data home, and
// ends every helper it started (found by the temp directory in its
// environment).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace lirn::bridge::cli::test {

inline const std::filesystem::path kProgram = LIRN_BRIDGE_PROGRAM;

struct RunResult {
  // Stays -1 when the program could not start or was ended by a signal.
  int exit_code = -1;
  std::string out;
  std::string err;
  std::chrono::milliseconds took{0};
};

// One line without spaces. Tests search for exact pieces of it and replace them, so a change of
// spelling here breaks them.
inline const std::string kSettingsOn =
    R"({"version":1,"enabled":true,"startAtLogin":false,"backgroundHelperMigrated":false,"onboardingSeen":false,)"
    R"("loginItem":{"state":"notInstalled"},"cliShim":{"state":"notInstalled"},)"
    R"("localLinks":{"state":"fallback","selectedMode":"directLoopback","provider":"directLoopback","proxy":"unknown","trust":"unknown"},)"
    R"("localProxy":{"state":"notInstalled"},"localTrust":{"state":"notInstalled"},"prettyUrl":{"state":"notInstalled"},"clients":[]})";

inline std::string settings_with_enabled(bool enabled) {
  std::string text = kSettingsOn;
  // 14 is the length of the replaced piece: 9 for the quoted name, 1 for the colon, 4 for true.
  if (!enabled) text.replace(text.find("\"enabled\":true"), 14, "\"enabled\":false");
  return text;
}

// A fresh user: HOME, XDG data and config homes, a browser app, a note.
class BridgeHome {
 public:
  // Must stay the first member: the paths below are built from it, and it is destroyed last, after
  // the helpers have been killed.
  lirn::test::ScopedTempDir tmp;
  std::filesystem::path home = tmp / "home";
  std::filesystem::path data_home = tmp / "data";
  std::filesystem::path app_data = data_home / "co.corvath.lirn";
  std::filesystem::path assets = tmp / "assets";
  std::filesystem::path note = home / "notes/a.md";
  // The complete environment of a run; nothing is inherited from the test process.
  std::vector<std::string> env;
  std::filesystem::path program = kProgram;

  BridgeHome() {
    std::filesystem::create_directories(home);
    lirn::test::write_file(assets / "index.html", "<!doctype html><title>Lirn</title>");
    lirn::test::write_file(note, "# A note\n\nHello.\n");
    env = {"PATH=/usr/bin:/bin",
           "HOME=" + home.string(),
           "XDG_DATA_HOME=" + data_home.string(),
           "XDG_CONFIG_HOME=" + (tmp / "config").string(),
           "LIRN_BRIDGE_ASSET_DIR=" + assets.string(),
           "LIRN_LOCAL_PROXY_PATH=" + (tmp / "no-proxy").string()};
  }
  ~BridgeHome() { end_helpers(); }

  void enable(bool on = true) {
    lirn::test::write_file(app_data / "agent_bridge.json", settings_with_enabled(on));
  }

  // Runs the program (through sh -c when `shell` is set) to its end.
  RunResult run(const std::vector<std::string>& args,
                const std::vector<std::string>& extra_env = {},
                std::chrono::milliseconds limit = std::chrono::seconds(15),
                bool shell = false) const {
    const auto out = tmp / ("run-" + std::to_string(counter_++) + ".out");
    const auto err = std::filesystem::path(out.string() + ".err");
    std::vector<std::string> argv;
    if (shell) {
      std::string line = "'" + program.string() + "'";
      // Arguments go to the shell unquoted, so a test can pass | as an argument to build a pipe,
      // and has to quote paths itself.
      for (const auto& a : args) line += " " + a;
      argv = {"/bin/sh", "-c", line};
    } else {
      argv = {program.string()};
      argv.insert(argv.end(), args.begin(), args.end());
    }
    std::vector<std::string> env_text;
    for (const auto& entry : env) {
      // The name keeps its = sign, so HOME= does not match an extra HOMEPAGE=/x. An overridden
      // entry is dropped, because with two of the same name a lookup commonly finds the first.
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool overridden = false;
      for (const auto& extra : extra_env) overridden = overridden || extra.starts_with(name);
      if (!overridden) env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    // These pointers lead into argv and env_text, so neither may change before the spawn.
    std::vector<char*> argp, envp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Output goes to files and not pipes: a helper left running may keep them open without holding
    // up the run.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Makes relative paths such as notes/a.md resolve against the home.
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    RunResult result;
    if (::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) {
      ADD_FAILURE() << "cannot start " << argp[0];
      return result;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    for (;;) {
      // Polling instead of a blocking wait lets the limit be enforced, and can add about 5 ms to
      // the measured time.
      if (::waitpid(pid, &status, WNOHANG) == pid) break;
      if (std::chrono::steady_clock::now() - start > limit) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "lirn-bridge did not end in time";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.out = lirn::test::read_file(out);
    result.err = lirn::test::read_file(err);
    return result;
  }

  // Pids of programs whose environment names this temp directory.
  std::vector<pid_t> helpers() const {
    std::vector<pid_t> pids;
    const std::string marker = "XDG_DATA_HOME=" + data_home.string();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      // Process directories are the names made of digits alone.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string environ_text = lirn::test::read_file(entry.path() / "environ");
      for (auto& c : environ_text) {
        if (c == '\0') c = '\n';
      }
      // Newlines on both sides make only a whole entry match, so /t/data does not match /t/data2.
      // The one in front serves the first entry, which has no separator before it.
      if (("\n" + environ_text).find("\n" + marker + "\n") != std::string::npos)
        pids.push_back(std::stoi(name));
    }
    return pids;
  }

  void end_helpers() const {
    for (pid_t pid : helpers()) ::kill(pid, SIGKILL);
  }

 private:
  // Gives each run its own output files. Nothing locks it, so two runs of one home may overlap but
  // must not start at the same moment.
  mutable int counter_ = 0;
};

// A TCP server on 127.0.0.1:port that answers each connection with the
// reply `respond` builds from the request text, then closes. Records every
// request.
class CannedServer {
 public:
  using Responder = std::function<std::string(const std::string& request)>;
  CannedServer(std::uint16_t port, Responder respond) : respond_(std::move(respond)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0) {
      ADD_FAILURE() << "cannot listen on " << port;
    }
    // Reads back the port the kernel chose when 0 was asked for.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CannedServer() {
    // The order matters: the flag releases a silent connection, the shutdown wakes a blocked
    // accept, and the descriptor is closed only after the thread has stopped using it.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    // Connections are served one at a time; later ones wait in the listen queue.
    while (!stop_) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      // Headers, then as many body bytes as Content-Length says.
      for (;;) {
        auto end = request.find("\r\n\r\n");
        if (end != std::string::npos) {
          std::size_t length = 0;
          auto at = request.find("Content-Length: ");
          // 16 skips the header name, colon and space. With the head ending at 100 and a length of
          // 7, reading stops at 100 + 4 + 7 = 111 bytes.
          if (at != std::string::npos) length = std::stoul(request.substr(at + 16));
          if (request.size() >= end + 4 + length) break;
        }
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        // Recorded before the reply is sent, so a client that has its reply finds its request
        // here.
        requests_.push_back(request);
      }
      const std::string reply = respond_(request);
      // A reserved text: nothing is sent, and the connection stays open until the server is
      // destroyed, which holds up later ones too.
      if (reply == "<silent>") {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      } else {
        (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      ::close(client);
    }
  }

  // Called on the server thread, so what it captures must outlive the server.
  Responder respond_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace lirn::bridge::cli::test
