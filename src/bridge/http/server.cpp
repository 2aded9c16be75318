#include "bridge/http/server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <exception>
#include <optional>
#include <unordered_map>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "bridge/http/responses.h"
#include "bridge/http/router.h"
#include "common/log.h"

namespace lirn::bridge::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

void TaskTracker::add() {
  std::lock_guard lock(mutex_);
  ++running_;
}

void TaskTracker::done() {
  std::lock_guard lock(mutex_);
  if (running_ > 0 && --running_ == 0) idle_.notify_all();
}

bool TaskTracker::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [&] { return running_ == 0; });
}

std::size_t TaskTracker::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

namespace {

class Server;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Server> server);
  ~Session();

  void start() { wait_for_request(); }
  // Shutdown: an idle connection closes now, a busy one after its reply.
  void request_close();
  std::uint64_t id() const { return id_; }
  asio::any_io_executor executor() { return stream_.get_executor(); }

 private:
  enum class Phase { idle, reading, handling, writing, closing };

  void wait_for_request();
  void on_idle_read(error_code ec, std::size_t n);
  void read_header();
  void on_header(error_code ec);
  void continue_then_read_body();
  void read_body();
  void on_body(error_code ec);
  void run_handler(Request request);
  void send(Response response, bool keep_alive);
  void on_write(error_code ec, bool keep_alive);
  void close_gracefully();
  void drain_then_close();

  bool request_has_body() const;

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::shared_ptr<Server> server_;
  std::optional<beast_http::request_parser<beast_http::empty_body>> header_parser_;
  std::optional<beast_http::request_parser<beast_http::string_body>> body_parser_;
  std::optional<RouteMatch> route_;
  std::shared_ptr<Response> out_;
  std::shared_ptr<beast_http::response<beast_http::empty_body>> out_head_;
  std::array<char, 4096> drain_buffer_{};
  Phase phase_ = Phase::idle;
  bool closing_ = false;
  std::uint64_t id_;
};

class Server : public std::enable_shared_from_this<Server> {
 public:
  Server(ServerExecutors executors, BridgeHttpState state, std::shared_ptr<TaskTracker> tracker,
         ServerLimits limits)
      : io_(executors.io),
        pool_(executors.blocking),
        strand_(asio::make_strand(executors.io)),
        acceptor_(strand_),
        pause_(strand_),
        state_(std::make_shared<const BridgeHttpState>(std::move(state))),
        tracker_(std::move(tracker)),
        limits_(limits) {
    if (tracker_) tracker_->add();
  }

  ~Server() {
    if (tracker_) tracker_->done();
  }

  bool adopt(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    error_code ec;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ec.assign(errno, boost::system::system_category());
    } else {
      acceptor_.assign(address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
    }
    if (ec) {
      log_line("bridge server failed: " + ec.message());
      ::close(fd);
      return false;
    }
    return true;
  }

  void run(const ShutdownReceiver& shutdown) {
    auto self = shared_from_this();
    asio::post(strand_, [self] { self->accept(); });
    shutdown.on_stop([self] { asio::post(self->strand_, [self] { self->begin_shutdown(); }); });
  }

  const std::shared_ptr<const BridgeHttpState>& state() const { return state_; }
  asio::thread_pool& pool() { return pool_; }
  const ServerLimits& limits() const { return limits_; }
  std::uint64_t next_id() { return ++last_id_; }

  // From any thread.
  void session_ended(std::uint64_t id) {
    asio::post(strand_, [self = shared_from_this(), id] {
      self->sessions_.erase(id);
      if (!self->stopping_ && !self->accepting_) self->accept();
    });
  }

 private:
  void accept() {
    if (stopping_ || accepting_ || paused_) return;
    if (sessions_.size() >= limits_.max_connections) return;  // resumed by session_ended
    accepting_ = true;
    acceptor_.async_accept(asio::make_strand(io_), asio::bind_executor(
        strand_, [self = shared_from_this()](error_code ec, tcp::socket socket) {
          self->on_accept(ec, std::move(socket));
        }));
  }

  void on_accept(error_code ec, tcp::socket socket) {
    accepting_ = false;
    if (stopping_) return;
    if (ec) {
      namespace errc = boost::system::errc;
      if (ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
          ec == asio::error::connection_refused || ec.value() == EPROTO ||
          ec == errc::make_error_code(errc::protocol_error)) {
        accept();
        return;
      }
      // Out of descriptors or memory: give the system a second.
      paused_ = true;
      pause_.expires_after(std::chrono::seconds(1));
      pause_.async_wait([self = shared_from_this()](error_code) {
        self->paused_ = false;
        self->accept();
      });
      return;
    }
    // Accepted sockets must not leak into programs the bridge starts.
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    auto session = std::make_shared<Session>(std::move(socket), shared_from_this());
    sessions_.emplace(session->id(), session);
    session->start();
    accept();
  }

  void begin_shutdown() {
    if (stopping_) return;
    stopping_ = true;
    error_code ignored;
    acceptor_.close(ignored);
    pause_.cancel();
    for (auto& [id, weak] : sessions_) {
      if (auto session = weak.lock()) {
        asio::post(session->executor(), [session] { session->request_close(); });
      }
    }
  }

  asio::io_context& io_;
  asio::thread_pool& pool_;
  asio::strand<asio::io_context::executor_type> strand_;
  tcp::acceptor acceptor_;
  asio::steady_timer pause_;
  std::shared_ptr<const BridgeHttpState> state_;
  std::shared_ptr<TaskTracker> tracker_;
  ServerLimits limits_;
  std::unordered_map<std::uint64_t, std::weak_ptr<Session>> sessions_;
  std::atomic<std::uint64_t> last_id_{0};
  bool stopping_ = false;
  bool accepting_ = false;
  bool paused_ = false;
};

Session::Session(tcp::socket socket, std::shared_ptr<Server> server)
    : stream_(std::move(socket)), server_(std::move(server)), id_(server_->next_id()) {}

Session::~Session() { server_->session_ended(id_); }

void Session::request_close() {
  closing_ = true;
  if (phase_ == Phase::idle) {
    error_code ignored;
    stream_.socket().cancel(ignored);
  }
}

void Session::wait_for_request() {
  phase_ = Phase::idle;
  header_parser_.reset();
  body_parser_.reset();
  route_.reset();
  if (closing_) {
    close_gracefully();
    return;
  }
  if (buffer_.size() > 0) {
    read_header();
    return;
  }
  stream_.expires_after(server_->limits().idle_timeout);
  stream_.async_read_some(buffer_.prepare(4096),
                          [self = shared_from_this()](error_code ec, std::size_t n) {
                            self->on_idle_read(ec, n);
                          });
}

void Session::on_idle_read(error_code ec, std::size_t n) {
  if (ec) {
    close_gracefully();
    return;
  }
  buffer_.commit(n);
  read_header();
}

void Session::read_header() {
  phase_ = Phase::reading;
  header_parser_.emplace();
  header_parser_->header_limit(static_cast<std::uint32_t>(server_->limits().header_limit));
  // The route decides the limit once the headers are in.
  header_parser_->body_limit(boost::none);
  stream_.expires_after(server_->limits().header_timeout);
  beast_http::async_read_header(stream_, buffer_, *header_parser_,
                                [self = shared_from_this()](error_code ec, std::size_t) {
                                  self->on_header(ec);
                                });
}

bool Session::request_has_body() const {
  const auto& parser = body_parser_ ? static_cast<const beast_http::basic_parser<true>&>(*body_parser_)
                                    : static_cast<const beast_http::basic_parser<true>&>(*header_parser_);
  if (parser.chunked()) return true;
  auto length = parser.content_length();
  return length && *length > 0;
}

void Session::on_header(error_code ec) {
  if (ec) {
    if (ec == beast_http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || ec == asio::error::eof) {
      close_gracefully();
      return;
    }
    send(plain_reply(Status::bad_request, "Bad Request"), false);
    return;
  }
  const auto& request = header_parser_->get();
  auto matched = match_route(request.method(), request.target());
  if (auto* reply = std::get_if<Response>(&matched)) {
    send(std::move(*reply), request.keep_alive() && !request_has_body());
    return;
  }
  route_ = std::move(std::get<RouteMatch>(matched));
  if (auto rejected = check_content_type(*route_, request)) {
    send(std::move(*rejected), request.keep_alive() && !request_has_body());
    return;
  }
  if (auto length = header_parser_->content_length(); length && *length > route_->body_limit) {
    send(body_too_large_reply(), false);
    return;
  }
  if (request_has_body() && beast::iequals(request[beast_http::field::expect], "100-continue")) {
    continue_then_read_body();
    return;
  }
  read_body();
}

void Session::continue_then_read_body() {
  auto reply = std::make_shared<beast_http::response<beast_http::empty_body>>(Status::continue_, 11);
  stream_.expires_after(server_->limits().write_timeout);
  beast_http::async_write(stream_, *reply,
                          [self = shared_from_this(), reply](error_code ec, std::size_t) {
                            if (ec) {
                              self->close_gracefully();
                              return;
                            }
                            self->read_body();
                          });
}

void Session::read_body() {
  body_parser_.emplace(std::move(*header_parser_));
  header_parser_.reset();
  body_parser_->body_limit(route_->body_limit);
  stream_.expires_after(server_->limits().body_timeout);
  beast_http::async_read(stream_, buffer_, *body_parser_,
                         [self = shared_from_this()](error_code ec, std::size_t) {
                           self->on_body(ec);
                         });
}

void Session::on_body(error_code ec) {
  if (ec == beast_http::error::body_limit) {
    send(body_too_large_reply(), false);
    return;
  }
  if (ec) {
    if (ec == beast::error::timeout || ec == beast_http::error::end_of_stream ||
        ec == asio::error::eof || ec == asio::error::connection_reset) {
      close_gracefully();
      return;
    }
    send(plain_reply(Status::bad_request, "Failed to buffer the request body"), false);
    return;
  }
  run_handler(body_parser_->release());
}

void Session::run_handler(Request request) {
  phase_ = Phase::handling;
  stream_.expires_never();
  asio::post(server_->pool(), [self = shared_from_this(), request = std::move(request)]() mutable {
    Response response;
    try {
      response = handle_route(*self->server_->state(), *self->route_, request);
    } catch (const std::exception& e) {
      log_line(std::string("bridge request failed: ") + e.what());
      response = plain_reply(Status::internal_server_error, "Internal Server Error");
    }
    bool keep_alive = request.keep_alive();
    asio::post(self->executor(), [self, response = std::move(response), keep_alive]() mutable {
      self->send(std::move(response), keep_alive);
    });
  });
}

void Session::send(Response response, bool keep_alive) {
  phase_ = Phase::writing;
  finish_response(response, route_ && route_->head);
  keep_alive = keep_alive && !closing_;
  response.keep_alive(keep_alive);
  stream_.expires_after(server_->limits().write_timeout);
  auto done = [self = shared_from_this(), keep_alive](error_code ec, std::size_t) {
    self->on_write(ec, keep_alive);
  };
  if (route_ && route_->head) {
    // Only the header goes out, with the GET reply's Content-Length.
    out_head_ = std::make_shared<beast_http::response<beast_http::empty_body>>(std::move(response.base()));
    beast_http::async_write(stream_, *out_head_, std::move(done));
    return;
  }
  out_ = std::make_shared<Response>(std::move(response));
  beast_http::async_write(stream_, *out_, std::move(done));
}

void Session::on_write(error_code ec, bool keep_alive) {
  out_.reset();
  out_head_.reset();
  if (ec || !keep_alive || closing_) {
    close_gracefully();
    return;
  }
  wait_for_request();
}

void Session::close_gracefully() {
  if (phase_ == Phase::closing) return;
  phase_ = Phase::closing;
  error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  // Read what the client still sends for a moment, so closing with unread
  // bytes does not reset the connection before the client has read our reply.
  stream_.expires_after(std::chrono::seconds(2));
  drain_then_close();
}

void Session::drain_then_close() {
  stream_.async_read_some(asio::buffer(drain_buffer_),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                            if (ec) {
                              error_code ignored;
                              self->stream_.socket().close(ignored);
                              return;
                            }
                            self->drain_then_close();
                          });
}

}  // namespace

void bridge_server_task(ServerExecutors executors, BridgeHttpState state, int listener_fd,
                        ShutdownReceiver shutdown, std::shared_ptr<TaskTracker> tracker,
                        ServerLimits limits) {
  auto server = std::make_shared<Server>(executors, std::move(state), std::move(tracker), limits);
  if (!server->adopt(listener_fd)) return;
  server->run(shutdown);
}

}  // namespace lirn::bridge::http
