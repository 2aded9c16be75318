#pragma once

// Real-process helpers for the proxy tests: a private network namespace,
// the proxy program as a child process, raw and curl clients, and a fake
// bridge that records what reaches it.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lirn::local_proxy::test {

// Moves this test process into a fresh network namespace with loopback up,
// so fixed ports never meet another test or a real bridge. Needs root.
void enter_private_network();

struct ProgramResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs a program to its end (killed after `limit`), capturing its output.
ProgramResult run_program(const std::vector<std::string>& argv,
                          std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs lirn-local-proxy with these arguments to its end.
ProgramResult run_proxy(const std::vector<std::string>& args);

// A running `lirn-local-proxy` child; killed when the object goes away.
class ProxyProcess {
 public:
  // Starts the program and waits until `port` accepts connections.
  ProxyProcess(const std::vector<std::string>& args, std::uint16_t port);
  ~ProxyProcess();
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;

  // Everything the proxy wrote to standard error so far.
  std::string err() const;
  // Waits until standard error holds `text` (up to `limit`).
  bool wait_for_err(const std::string& text,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  bool running();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::filesystem::path err_path_;
};

// Options of one raw client exchange.
struct RawOptions {
  bool half_close = false;  // shutdown(SHUT_WR) after sending
  std::chrono::milliseconds pause_after_send{0};
};

// Sends the bytes to 127.0.0.1:port and reads until the peer closes (or an
// error or 15 s pass). Whatever arrived is returned.
std::string raw_exchange(std::uint16_t port, const std::string& bytes, RawOptions options = {});

// True when a socket of this network namespace listens on the TCP port.
bool port_listening(std::uint16_t port);

// A stand-in for the bridge on 127.0.0.1:port: records every request it
// reads (headers and the declared body) and answers each with `reply`, then
// closes. With `silent`, it reads but never answers.
class FakeBridge {
 public:
  FakeBridge(std::uint16_t port, std::string reply, bool silent = false);
  ~FakeBridge();
  std::vector<std::string> requests() const;
  int connections() const { return connections_; }

 private:
  void serve();
  int listener_ = -1;
  std::string reply_;
  bool silent_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Reads one request as the proxy forwards it (its head and the body its
// Content-Length declares) from a connected socket, giving up after 3 s
// without data.
std::string read_request(int fd);

// The headers of a raw HTTP message up to its blank line, and the rest.
std::string head_of(const std::string& message);
std::string body_of(const std::string& message);

}  // namespace lirn::local_proxy::test
