/*
 * Starts real programs as child processes and talks to them over loopback TCP, reading their
 * output back from temporary files. A test first moves into its own network namespace, so that the
 * children it spawns and the sockets it opens afterwards share that network. It then starts the
 * proxy, which counts as ready once the kernel's socket table shows its port listening, and sends
 * it raw bytes. A fake bridge can stand behind the proxy on a thread of its own, where a mutex
 * guards the recorded requests and atomics carry the stop flag and the connection count.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Passed to posix_spawnp so that children inherit this process's environment.
extern char** environ;

namespace lirn::local_proxy::test {
namespace {

// A file that cannot be opened gives an empty string, not an error. It can be called repeatedly
// while a child is still writing, and returns what has been written by then.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// mkstemp writes the chosen name into the pattern in place and creates the file. The file is left
// behind on purpose: spawn opens its output paths without O_CREAT, so they must already exist.
std::filesystem::path temp_file(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return pattern;
}

// Returns without waiting for the child; the caller has to reap the returned pid with waitpid.
pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& out,
            const std::filesystem::path& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_TRUNC, 0);
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the spawn call, and the list must end in a null
  // pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // The posix_spawn family returns its error number instead of setting errno, hence the test on
  // rc.
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("posix_spawn failed: " + argv[0]);
  return pid;
}

// The caller owns the returned descriptor; -1 means that the connection failed.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void enter_private_network() {
  // unshare moves just the calling thread, so this has to run before any thread or child that
  // should share the new network.
  ASSERT_EQ(::unshare(CLONE_NEWNET), 0)
      << "unshare(CLONE_NEWNET): " << std::strerror(errno) << " (these tests need root)";
  // A socket belongs to the namespace it was created in, so this one must be opened after unshare
  // for the ioctls to reach the new loopback interface.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // The flags are read first so that writing them back adds IFF_UP and keeps the others.
  ASSERT_EQ(::ioctl(fd, SIOCGIFFLAGS, &request), 0);
  request.ifr_flags |= IFF_UP;
  ASSERT_EQ(::ioctl(fd, SIOCSIFFLAGS, &request), 0);
  ::close(fd);
}

// Output goes to files and not pipes, so a child that prints a lot cannot block on a full pipe
// while this loop merely polls for its end.
ProgramResult run_program(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  const auto out = temp_file("lirn-proxy-out");
  const auto err = temp_file("lirn-proxy-err");
  const pid_t pid = spawn(argv, out, err);
  ProgramResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // After the kill, a blocking waitpid reaps the child. A child ended by a signal fails
    // WIFEXITED, so exit_code keeps its initial -1.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << argv[0] << " did not end in time";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = slurp(out);
  result.err = slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

ProgramResult run_proxy(const std::vector<std::string>& args) {
  std::vector<std::string> argv{LIRN_LOCAL_PROXY_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

// Standard output is discarded and standard error kept in a file for err(). A failed start is
// reported as a test failure without throwing, so the object still exists and its destructor
// cleans up.
ProxyProcess::ProxyProcess(const std::vector<std::string>& args, std::uint16_t port) {
  err_path_ = temp_file("lirn-proxy-serve-err");
  std::vector<std::string> argv{LIRN_LOCAL_PROXY_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn(argv, "/dev/null", err_path_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!port_listening(port)) {
    // Checking running() as well lets a child that exits at once fail the test immediately,
    // without using up the 10 seconds.
    if (!running() || std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the proxy did not start listening: " << err();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ProxyProcess::~ProxyProcess() {
  // Once running() has reaped the child, pid_ is -1 and must not reach kill, where -1 addresses
  // every process it may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove(err_path_);
}

std::string ProxyProcess::err() const { return slurp(err_path_); }

bool ProxyProcess::wait_for_err(const std::string& text, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The text is looked for before the deadline is checked, so text that is already there succeeds
  // even with a limit of zero.
  while (err().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Has a side effect: it reaps a child that has ended and sets pid_ to -1, after which pid()
// returns -1 too.
bool ProxyProcess::running() {
  if (pid_ <= 0) return false;
  int status;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

bool port_listening(std::uint16_t port) {
  // Read from the socket table rather than by connecting, so that waiting
  // for the proxy costs it no connection (and no log line).
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  // The first line of the table holds column headings.
  std::getline(table, line);
  char wanted[16];
  // The table writes ports as four upper-case hex digits, so port 80 is looked for as ":0050" at
  // the end of the local address. State 0A is a listening TCP socket.
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.ends_with(wanted)) return true;
  }
  return false;
}

std::string raw_exchange(std::uint16_t port, const std::string& bytes, RawOptions options) {
  const int fd = connect_to(port);
  if (fd < 0) {
    ADD_FAILURE() << "could not connect to port " << port;
    return {};
  }
  // The 15 seconds bound each blocking send or recv, not the exchange as a whole.
  timeval tv{15, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would end
    // the test process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the proxy may stop reading early; read what it says
    sent += static_cast<std::size_t>(n);
  }
  if (options.pause_after_send.count() > 0) std::this_thread::sleep_for(options.pause_after_send);
  // Closing just the sending side shows the peer an end of input while its reply can still be
  // read.
  if (options.half_close) ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is an orderly close and a negative value an error or timeout; either way the bytes
    // received so far are returned.
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

FakeBridge::FakeBridge(std::uint16_t port, std::string reply, bool silent)
    : reply_(std::move(reply)), silent_(silent) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Lets a new bridge bind the port while connections of an earlier one still linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    ADD_FAILURE() << "fake bridge could not listen on " << port << ": " << std::strerror(errno);
  }
  // Started last, when the listener and all members that serve() uses are set up.
  thread_ = std::thread([this] { serve(); });
}

FakeBridge::~FakeBridge() {
  // The flag must be set before the join, or serve() would never return. The listener is closed
  // after the join because the thread polls it until then.
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> FakeBridge::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Serves one connection at a time. The 50 ms poll timeout bounds how long an idle thread takes to
// notice stop_.
void FakeBridge::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the request is read, so connections() can briefly be ahead of the recorded
    // requests.
    ++connections_;
    const std::string request = read_request(fd);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    // The silent wait is at most 140 steps of 50 ms, which is 7 seconds, and ends early when stop_
    // is set.
    if (silent_) {
      // Holds the connection open past the proxy's read limit.
      for (int i = 0; i < 140 && !stop_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
      ::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
  }
}

std::string read_request(int fd) {
  timeval tv{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string request;
  char buffer[65536];
  for (;;) {
    const auto end = request.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t length = 0;
      // Searching the head alone keeps text in the body from being taken for a header.
      const std::string head = request.substr(0, end);
      const auto at = head.find("\r\nContent-Length: ");
      // 18 is the length of the search text, including its leading line break and trailing space.
      // The match is case-sensitive, and without the header the length stays 0.
      if (at != std::string::npos) length = std::stoul(head.substr(at + 18));
      // With a head of 100 bytes and a declared length of 5, the request is complete at 109 bytes:
      // head, four bytes of blank line, body.
      if (request.size() >= end + 4 + length) break;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  return request;
}

// Without a blank line the whole message counts as head, and body_of gives an empty string.
std::string head_of(const std::string& message) {
  return message.substr(0, message.find("\r\n\r\n"));
}

std::string body_of(const std::string& message) {
  const auto end = message.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : message.substr(end + 4);
}

}  // namespace lirn::local_proxy::test
