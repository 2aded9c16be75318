/*
 * Runs the HTTP listener: the Server accepts connections and limits their number, and each Session
 * reads a request, answers it and then waits for the next or closes. The connection table and
 * accept flags belong to the Server's strand, and a connection's parsers and buffers to its own
 * strand; the two sides post to each other and share atomics for the rest. A request passes
 * through header, checks, body, handler and reply. Blocking work goes to the thread pool, which
 * posts its result back to the connection's strand before anything is written.
 */
#include "bridge/http/server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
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
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/http/body_budget.h"
#include "bridge/http/body_framing.h"
#include "bridge/http/eviction_rank.h"
#include "bridge/http/registry_error_reply.h"
#include "bridge/http/request_source.h"
#include "bridge/http/responses.h"
#include "bridge/http/router.h"
#include "bridge/http/routes.h"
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

// Waiters are woken when the count falls to zero, and a surplus call leaves it at zero instead of
// wrapping.
void TaskTracker::done() {
  std::lock_guard lock(mutex_);
  if (running_ > 0 && --running_ == 0) idle_.notify_all();
}

// Returns true at once when nothing is running, and false if tasks are still left when the time is
// up.
bool TaskTracker::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [&] { return running_ == 0; });
}

std::size_t TaskTracker::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kBodyFailedText = "Failed to buffer the request body";
// The upper bound of one socket read, not of a message: larger headers and bodies are gathered
// over several reads.
constexpr std::size_t kReadChunk = 16 * 1024;

// How often the server drops bodies slower than the minimum rate and retries
// a connection waiting for a slot.
constexpr auto kSweepInterval = std::chrono::milliseconds(250);

class Server;

// One client connection, serving its requests one after another. Each pending operation holds a
// shared pointer to it while the Server keeps a weak one, so it lives as long as some operation is
// pending, and its destructor then tells the Server that the slot is free.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Server> server);
  ~Session();

  void start() { wait_for_request(); }
  // Shutdown: an idle connection closes now, a busy one after its reply.
  void request_close();
  // Closes at once if the connection is still idle, reading or draining.
  void evict();
  std::uint64_t id() const { return id_; }
  asio::any_io_executor executor() { return stream_.get_executor(); }
  // Called from the Server's strand while the connection runs on its own, so the values may be out
  // of date by the time they are used; evict() therefore looks at the phase again.
  SessionView view() const {
    return SessionView{phase_.load(), Clock::time_point(Clock::duration(since_.load())),
                       body_bytes_.load(), served_.load()};
  }
  // Set once the Server has chosen this connection for eviction, so that it is not chosen again
  // while the posted evict() is on its way.
  bool marked() const { return marked_.load(); }
  void mark() { marked_.store(true); }

 private:
  using Step = void (Session::*)();

  void set_phase(Phase phase);
  void wait_for_request();
  void read_more(Step next);
  void start_header();
  void parse_header();
  void on_header();
  void after_token_check(bool known);
  void reserve_then_read_body();
  void continue_then_read_body();
  void start_body();
  void parse_body();
  void run_handler(Request request);
  void stream_document(bool keep_alive);
  void start_writing();
  void send(Response response, bool keep_alive);
  void send_streamed(StreamedDocument document, bool keep_alive);
  void send_piece(bool keep_alive);
  void on_write(error_code ec, bool keep_alive);

  using WriteDone = std::function<void(error_code)>;
  // The write time-out counts from the last write that moved data: a client
  // that reads slowly is served, one that reads nothing is dropped.
  template <class Body>
  void write_message(std::shared_ptr<beast_http::response<Body>> message, WriteDone done) {
    // The serializer refers to the message and does not own it, so both travel through the
    // handlers until the last write.
    auto serializer = std::make_shared<beast_http::response_serializer<Body>>(*message);
    write_serialized(std::move(message), std::move(serializer), std::move(done));
  }
  template <class Body>
  void write_serialized(std::shared_ptr<beast_http::response<Body>> message,
                        std::shared_ptr<beast_http::response_serializer<Body>> serializer,
                        WriteDone done) {
    arm_write_timeout();
    // Taken before the serializer pointer is moved into the handler, since the call's arguments
    // may be evaluated in either order.
    auto& next = *serializer;
    beast_http::async_write_some(stream_, next,
                                 [self = shared_from_this(), message = std::move(message),
                                  serializer = std::move(serializer),
                                  done = std::move(done)](error_code ec, std::size_t) mutable {
                                   // One write may move just a part of the message; unless it
                                   // failed or was the last part, the same serializer carries on,
                                   // with a fresh time-out.
                                   if (ec || serializer->is_done()) {
                                     done(ec);
                                     return;
                                   }
                                   self->write_serialized(std::move(message), std::move(serializer),
                                                          std::move(done));
                                 });
  }
  // `text` must stay put until `done` runs.
  void write_text(std::string_view text, WriteDone done);
  void arm_write_timeout();
  void close_gracefully();
  void drain_then_close();

  bool request_has_body() const;
  bool closed() const { return phase_.load() == Phase::closing; }

  beast::tcp_stream stream_;
  // Kept from one request to the next: bytes read past the end of a request are the start of the
  // following one.
  beast::flat_buffer buffer_;
  std::shared_ptr<Server> server_;
  std::optional<beast_http::request_parser<beast_http::empty_body>> header_parser_;
  std::optional<beast_http::request_parser<beast_http::string_body>> body_parser_;
  std::optional<RouteMatch> route_;
  // This connection's share of the process-wide body budget, given back at the latest when its
  // reply starts.
  BodyReservation reservation_;
  std::shared_ptr<StreamedDocument> streamed_;
  // Holds the escaped text being written, as write_text keeps a view and no copy.
  std::string piece_;
  std::array<char, 4096> drain_buffer_{};
  // A fixed point in time for the whole header or body, so a client that sends a byte now and then
  // cannot push it back.
  Clock::time_point deadline_{};
  std::atomic<Phase> phase_{Phase::idle};
  std::atomic<Clock::rep> since_{0};
  std::atomic<std::size_t> body_bytes_{0};
  std::atomic<bool> marked_{false};
  std::atomic<bool> served_{false};
  // Shutdown was requested. Read and written on the connection's strand, hence not atomic, unlike
  // the fields the Server looks at.
  bool closing_ = false;
  std::uint64_t id_;
};

// Owns the listener and decides who gets a connection slot. At most one accept is pending and at
// most one accepted socket waits for a slot; further clients stay in the system's listen queue.
class Server : public std::enable_shared_from_this<Server> {
 public:
  Server(ServerExecutors executors, BridgeHttpState state, std::shared_ptr<TaskTracker> tracker,
         ServerLimits limits)
      : io_(executors.io),
        pool_(executors.blocking),
        strand_(asio::make_strand(executors.io)),
        acceptor_(strand_),
        pause_(strand_),
        sweep_(strand_),
        state_(std::make_shared<const BridgeHttpState>(std::move(state))),
        tracker_(std::move(tracker)),
        limits_(limits),
        budget_(process_body_budget(limits.body_memory_limit)) {
    // Counts the lifetime of this object. Sessions share ownership of it, so the tracker turns
    // idle after the last connection is gone, not when accepting stops.
    if (tracker_) tracker_->add();
  }

  ~Server() {
    if (tracker_) tracker_->done();
  }

  // Takes ownership of `fd`: the acceptor keeps it on success, and it is closed here on failure.
  // The socket is asked for its address family because the acceptor must be told the protocol.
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
    asio::post(strand_, [self] {
      self->accept();
      self->schedule_sweep();
    });
    // The callback does nothing but post, so the shutdown steps run on the strand whichever thread
    // asked for the stop.
    shutdown.on_stop([self] { asio::post(self->strand_, [self] { self->begin_shutdown(); }); });
  }

  // The state is const once built, which lets connections and pool threads read it without a lock.
  const std::shared_ptr<const BridgeHttpState>& state() const { return state_; }
  asio::thread_pool& pool() { return pool_; }
  const ServerLimits& limits() const { return limits_; }
  const std::shared_ptr<BodyBudget>& budget() const { return budget_; }
  std::uint64_t next_id() { return ++last_id_; }

  // From any thread.
  void session_ended(std::uint64_t id) {
    // Posted rather than erased in place: the last reference to a session may be dropped inside a
    // loop over sessions_, and erasing there would invalidate the loop.
    asio::post(strand_, [self = shared_from_this(), id] {
      self->sessions_.erase(id);
      // A freed slot goes to the waiting connection first; a new accept follows if none is left
      // waiting.
      self->admit_held();
      if (!self->stopping_ && !self->accepting_ && !self->held_) self->accept();
    });
  }

 private:
  void accept() {
    if (stopping_ || accepting_ || paused_ || held_) return;
    accepting_ = true;
    // The new socket gets a strand of its own, while the handler runs on the Server's strand,
    // where the flags and the table may be touched.
    acceptor_.async_accept(asio::make_strand(io_),
                           asio::bind_executor(strand_, [self = shared_from_this()](
                                                            error_code ec, tcp::socket socket) {
                             self->on_accept(ec, std::move(socket));
                           }));
  }

  void on_accept(error_code ec, tcp::socket socket) {
    accepting_ = false;
    if (stopping_) return;
    if (ec) {
      namespace errc = boost::system::errc;
      // These errors concern the one client that gave up, not the listener, so the next accept
      // starts without a pause.
      if (ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
          ec == asio::error::connection_refused || ec.value() == EPROTO ||
          ec == errc::make_error_code(errc::protocol_error)) {
        accept();
        return;
      }
      // Out of descriptors or memory: give the system a second.
      paused_ = true;
      pause_.expires_after(std::chrono::seconds(1));
      // The error is ignored on purpose: a wait cancelled by shutdown also lands here, and
      // accept() then returns because stopping_ is set.
      pause_.async_wait([self = shared_from_this()](error_code) {
        self->paused_ = false;
        self->accept();
      });
      return;
    }
    // Accepted sockets must not leak into programs the bridge starts.
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    // A reply is written whole in one go: nothing gains from holding back
    // its last short segment until the client acknowledges the rest.
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    held_.emplace(std::move(socket));
    admit_held();
    // Has no effect while the socket is still held, so accepting rests until a slot is found.
    accept();
  }

  // Starts the connection waiting for a slot when there is one, or when a
  // connection that is merely idle or slow can give up its own.
  void admit_held() {
    if (!held_ || stopping_) return;
    // An eviction is merely posted at this point, so with a limit of 100 the table may briefly
    // hold 101 entries, until the evicted session's destructor has run.
    if (sessions_.size() >= limits_.max_connections && !evict_one(Clock::now())) return;
    auto session = std::make_shared<Session>(std::move(*held_), shared_from_this());
    held_.reset();
    // Entered in the table before it starts, so that the connection is counted before its first
    // request can arrive.
    sessions_.emplace(session->id(), session);
    session->start();
  }

  // Picks, in order: a connection draining after its last reply, the longest
  // idle keep-alive one, the one that has waited longest for (or sent
  // slowest) its headers, a body slower than the minimum rate (see
  // pick_eviction).
  bool evict_one(Clock::time_point now) {
    // The two vectors run in parallel: the index chosen among the views names the session at the
    // same place. Keeping the strong pointers here also keeps the candidates alive until the
    // choice is made.
    std::vector<std::shared_ptr<Session>> candidates;
    std::vector<SessionView> views;
    for (auto& [id, weak] : sessions_) {
      auto session = weak.lock();
      if (!session || session->marked()) continue;
      views.push_back(session->view());
      candidates.push_back(std::move(session));
    }
    auto chosen = pick_eviction(views, now, limits_.min_body_rate);
    if (!chosen) return false;
    auto best = candidates[*chosen];
    // Marked before the post, so another call made before evict() runs picks a different
    // connection.
    best->mark();
    asio::post(best->executor(), [best] { best->evict(); });
    return true;
  }

  // Every kSweepInterval: drops bodies slower than the minimum rate past
  // their grace time, and retries a connection waiting for a slot.
  void schedule_sweep() {
    if (stopping_) return;
    sweep_.expires_after(kSweepInterval);
    sweep_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec || self->stopping_) return;
      auto now = Clock::now();
      for (auto& [id, weak] : self->sessions_) {
        auto session = weak.lock();
        if (!session || session->marked()) continue;
        SessionView view = session->view();
        // Both tests must hold: with a grace of 5 seconds, a body begun 3 seconds ago is left
        // alone however slow it is.
        if (view.phase == Phase::body && now - view.since >= self->limits_.body_rate_grace &&
            below_body_rate(view, now, self->limits_.min_body_rate)) {
          session->mark();
          asio::post(session->executor(), [session] { session->evict(); });
        }
      }
      // A connection that turns idle does not tell the Server, so this retry is how a held socket
      // finds such a slot.
      self->admit_held();
      if (!self->held_) self->accept();
      self->schedule_sweep();
    });
  }

  // A second call does nothing. The flag is set first because the handlers of the cancelled
  // operations check it and must not start new work.
  void begin_shutdown() {
    if (stopping_) return;
    stopping_ = true;
    error_code ignored;
    acceptor_.close(ignored);
    pause_.cancel();
    sweep_.cancel();
    // A socket still waiting for a slot is closed without a reply.
    held_.reset();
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
  asio::steady_timer sweep_;
  std::shared_ptr<const BridgeHttpState> state_;
  std::shared_ptr<TaskTracker> tracker_;
  ServerLimits limits_;
  std::shared_ptr<BodyBudget> budget_;
  // Weak pointers, so the table does not keep a finished connection alive. An entry may be expired
  // for a moment before session_ended removes it.
  std::unordered_map<std::uint64_t, std::weak_ptr<Session>> sessions_;
  std::optional<tcp::socket> held_;
  std::atomic<std::uint64_t> last_id_{0};
  bool stopping_ = false;
  bool accepting_ = false;
  bool paused_ = false;
};

// reservation_ and id_ are made from server_, so server_ has to stay declared before them.
Session::Session(tcp::socket socket, std::shared_ptr<Server> server)
    : stream_(std::move(socket)),
      server_(std::move(server)),
      reservation_(server_->budget()),
      id_(server_->next_id()) {
  set_phase(Phase::idle);
}

Session::~Session() { server_->session_ended(id_); }

// The time is stored before the phase, and view() reads them the other way round, so a new phase
// is not paired with the time of an older one.
void Session::set_phase(Phase phase) {
  since_.store(Clock::now().time_since_epoch().count());
  phase_.store(phase);
}

void Session::request_close() {
  closing_ = true;
  if (phase_.load() == Phase::idle) {
    error_code ignored;
    // Makes the pending idle read end with an error, and its handler then closes the connection.
    // In the other phases closing_ alone is enough, as it is checked when a reply starts and when
    // it ends.
    stream_.socket().cancel(ignored);
  }
}

void Session::evict() {
  // The phase may have changed between the Server's choice and this call, for instance because a
  // whole request came in.
  Phase phase = phase_.load();
  if (phase == Phase::handling || phase == Phase::writing) {
    marked_.store(false);  // busy again: not ours to close
    return;
  }
  // Set before the socket is closed, so the handler of the aborted read sees closed() and leaves
  // the connection alone.
  set_phase(Phase::closing);
  error_code ignored;
  stream_.socket().close(ignored);
}

// Adds one read to buffer_ and continues with `next`. End of stream, a time-out and a cancelled
// read all arrive as errors and close the connection without a reply.
void Session::read_more(Step next) {
  stream_.async_read_some(buffer_.prepare(kReadChunk),
                          [self = shared_from_this(), next](error_code ec, std::size_t n) {
                            if (self->closed()) return;
                            if (ec) {
                              self->close_gracefully();
                              return;
                            }
                            self->buffer_.commit(n);
                            ((*self).*next)();
                          });
}

// Clears what belonged to the last request but not buffer_.
void Session::wait_for_request() {
  set_phase(Phase::idle);
  header_parser_.reset();
  body_parser_.reset();
  route_.reset();
  reservation_.reset();
  if (closing_) {
    close_gracefully();
    return;
  }
  // The client may have sent its next request along with the last one. Waiting for a read here
  // would stall on bytes that have already arrived.
  if (buffer_.size() > 0) {
    start_header();
    return;
  }
  stream_.expires_after(server_->limits().idle_timeout);
  read_more(&Session::start_header);
}

void Session::start_header() {
  set_phase(Phase::header);
  header_parser_.emplace();
  header_parser_->header_limit(static_cast<std::uint32_t>(server_->limits().header_limit));
  // The route decides the limit once the headers are in.
  header_parser_->body_limit(boost::none);
  // With a header time-out of 10 seconds, a client sending one byte a second is still cut off
  // after 10, because each read is given this same deadline.
  deadline_ = Clock::now() + server_->limits().header_timeout;
  parse_header();
}

void Session::parse_header() {
  error_code ec;
  if (buffer_.size() > 0) {
    std::size_t used = 0;
    try {
      // Takes what it can and reports the amount; an incomplete line stays in buffer_ and is
      // offered again together with the next read.
      used = header_parser_->put(buffer_.data(), ec);
    } catch (const std::exception&) {
      ec = beast_http::error::bad_field;
    }
    buffer_.consume(used);
  }
  // Body bytes that came with the headers are still in buffer_, ready for the body parser.
  if (!ec && header_parser_->is_header_done()) {
    on_header();
    return;
  }
  if (ec && ec != beast_http::error::need_more) {
    send(plain_reply(Status::bad_request, "Bad Request"), false);
    return;
  }
  stream_.expires_at(deadline_);
  read_more(&Session::parse_header);
}

// Asks whichever parser holds the message now. A declared length of 0 counts as no body.
bool Session::request_has_body() const {
  const auto& parser = body_parser_
                           ? static_cast<const beast_http::basic_parser<true>&>(*body_parser_)
                           : static_cast<const beast_http::basic_parser<true>&>(*header_parser_);
  if (parser.chunked()) return true;
  auto length = parser.content_length();
  return length && *length > 0;
}

// The checks go from framing to host, route, origin, content type and size, and the first that
// fails sends the reply. send() destroys the parser that `request` refers to, so each of them must
// return straight after it.
void Session::on_header() {
  const auto& request = header_parser_->get();
  const auto& state = *server_->state();
  // When the end of the message is in doubt, so is the start of the next one, hence the connection
  // is not kept.
  if (!body_framing_is_clear(request, request.version())) {
    send(plain_reply(Status::bad_request, "Bad Request"), false);
    return;
  }
  if (auto refused = refuse_foreign_host(state, request)) {
    // A refused request's body is left unread and would be parsed as the next request, so the
    // connection stays open just for requests without one.
    send(std::move(*refused), request.keep_alive() && !request_has_body());
    return;
  }
  auto matched = match_route(request.method(), request.target());
  if (auto* reply = std::get_if<Response>(&matched)) {
    send(std::move(*reply), request.keep_alive() && !request_has_body());
    return;
  }
  route_ = std::move(std::get<RouteMatch>(matched));
  if (auto refused = refuse_foreign_origin(state, *route_, request)) {
    send(std::move(*refused), request.keep_alive() && !request_has_body());
    return;
  }
  if (auto rejected = check_content_type(*route_, request)) {
    send(std::move(*rejected), request.keep_alive() && !request_has_body());
    return;
  }
  // With a limit of 2,097,152 a declared length of exactly that passes and one byte more is
  // refused. A chunked body declares nothing and is stopped while it is parsed.
  if (auto length = header_parser_->content_length(); length && *length > route_->body_limit) {
    send(body_too_large_reply(), false);
    return;
  }
  if (!request_has_body() || !route_names_document(route_->id)) {
    reserve_then_read_body();
    return;
  }
  // Nobody may make the bridge hold a body for a document it does not know:
  // the token is looked up (on the pool, as it may read the store) first.
  set_phase(Phase::handling);
  // No read or write is pending during the lookup, so there is nothing to time; the later steps
  // set their own expiry.
  stream_.expires_never();
  asio::post(server_->pool(), [self = shared_from_this()] {
    // Stays false if the lookup throws, and the client then gets the reply for an unknown token.
    bool known = false;
    try {
      known = lookup_document(self->server_->state()->registry, self->route_->param).has_value();
    } catch (const std::exception& e) {
      log_line(std::string("bridge request failed: ") + e.what());
    }
    asio::post(self->executor(), [self, known] { self->after_token_check(known); });
  });
}

void Session::after_token_check(bool known) {
  if (closed()) return;
  // The body has not been read, so this reply ends the connection.
  if (!known) {
    send(registry_error_reply(
             DocumentRegistryError{DocumentRegistryError::Kind::UnknownToken, {}, {}}),
         false);
    return;
  }
  reserve_then_read_body();
}

// A declared length is reserved in full before the first body byte is read; when the budget cannot
// cover it, the client is told to retry in a second.
void Session::reserve_then_read_body() {
  if (auto length = header_parser_->content_length(); length && *length > 0) {
    if (!reservation_.cover(static_cast<std::size_t>(*length))) {
      Response busy = plain_reply(Status::service_unavailable, "Service Unavailable");
      busy.insert("retry-after", "1");
      send(std::move(busy), false);
      return;
    }
  }
  // The go-ahead is sent after all the checks and the reservation, so a client that waits for it
  // does not upload a body that would be refused.
  if (request_has_body() &&
      beast::iequals(header_parser_->get()[beast_http::field::expect], "100-continue")) {
    continue_then_read_body();
    return;
  }
  start_body();
}

void Session::continue_then_read_body() {
  auto reply =
      std::make_shared<beast_http::response<beast_http::empty_body>>(Status::continue_, 11);
  stream_.expires_after(server_->limits().write_timeout);
  // The handler keeps `reply` alive, because async_write holds a reference to it until the write
  // ends.
  beast_http::async_write(stream_, *reply,
                          [self = shared_from_this(), reply](error_code ec, std::size_t) {
                            if (self->closed()) return;
                            if (ec) {
                              self->close_gracefully();
                              return;
                            }
                            self->start_body();
                          });
}

void Session::start_body() {
  // The body parser takes over the half-read message, headers included, so the old parser is of no
  // use after this.
  body_parser_.emplace(std::move(*header_parser_));
  header_parser_.reset();
  body_parser_->body_limit(route_->body_limit);
  // Lets one put() go through as much of the buffer as it can, instead of stopping after each part
  // of the message.
  body_parser_->eager(true);
  body_bytes_.store(0);
  set_phase(Phase::body);
  deadline_ = Clock::now() + server_->limits().body_timeout;
  parse_body();
}

void Session::parse_body() {
  error_code ec;
  // A request without a body is done already and goes straight to the handler; what is left in
  // buffer_ then belongs to the next request.
  if (!body_parser_->is_done() && buffer_.size() > 0) {
    std::size_t used = 0;
    try {
      used = body_parser_->put(buffer_.data(), ec);
    } catch (const std::bad_alloc&) {
      // Running out of memory is the bridge's trouble and not the client's, so it gives 503 where
      // the other exceptions end as 400.
      send(plain_reply(Status::service_unavailable, "Service Unavailable"), false);
      return;
    } catch (const std::exception&) {
      // Beast throws for a trailer field too large for its header table.
      ec = beast_http::error::bad_field;
    }
    buffer_.consume(used);
    // Feeds the minimum rate check. For a chunked body the count includes the chunk headers, since
    // it is what the parser consumed.
    body_bytes_.fetch_add(used);
    // A chunked body is covered as it grows (by the memory it really holds).
    if ((!ec || ec == beast_http::error::need_more) &&
        !reservation_.cover(body_parser_->get().body().capacity())) {
      Response busy = plain_reply(Status::service_unavailable, "Service Unavailable");
      busy.insert("retry-after", "1");
      send(std::move(busy), false);
      return;
    }
  }
  if (ec == beast_http::error::body_limit) {
    send(body_too_large_reply(), false);
    return;
  }
  if (ec && ec != beast_http::error::need_more) {
    send(plain_reply(Status::bad_request, kBodyFailedText), false);
    return;
  }
  if (body_parser_->is_done()) {
    run_handler(body_parser_->release());
    return;
  }
  // What stays unparsed is a chunk header or the trailer: bound it as the
  // request headers are bound.
  if (buffer_.size() >= server_->limits().header_limit) {
    send(plain_reply(Status::bad_request, kBodyFailedText), false);
    return;
  }
  stream_.expires_at(deadline_);
  read_more(&Session::parse_body);
}

void Session::run_handler(Request request) {
  set_phase(Phase::handling);
  // The handler has no time-out; the write that follows sets one.
  stream_.expires_never();
  body_parser_.reset();
  // A small note (or /health) is answered here: the hops to the blocking
  // pool and back cost more than its stat and one read from the page cache.
  std::optional<Response> quick;
  try {
    // Runs on the connection's own strand and so occupies an I/O thread, which is why it is
    // limited to quick requests.
    quick = handle_route_quickly(*server_->state(), *route_, request);
  } catch (const std::exception& e) {
    log_line(std::string("bridge request failed: ") + e.what());
    quick = plain_reply(Status::internal_server_error, "Internal Server Error");
  } catch (...) {
    log_line("bridge request failed: unknown error");
    quick = plain_reply(Status::internal_server_error, "Internal Server Error");
  }
  if (quick) {
    const bool keep_alive = request.keep_alive();
    reservation_.reset();
    send(std::move(*quick), keep_alive);
    return;
  }
  // GET and HEAD of a note that was not answered above. A PUT goes on to the pool below with its
  // body.
  if (route_->id == RouteId::document && route_->method != beast_http::verb::put) {
    stream_document(request.keep_alive());
    return;
  }
  // The reservation travels with the request, so the budget stays charged for as long as the body
  // is in memory.
  asio::post(server_->pool(), [self = shared_from_this(), request = std::move(request),
                               reservation = std::move(reservation_)]() mutable {
    Response response;
    try {
      response = handle_route(*self->server_->state(), *self->route_, request);
    } catch (const std::exception& e) {
      log_line(std::string("bridge request failed: ") + e.what());
      response = plain_reply(Status::internal_server_error, "Internal Server Error");
    } catch (...) {
      log_line("bridge request failed: unknown error");
      response = plain_reply(Status::internal_server_error, "Internal Server Error");
    }
    bool keep_alive = request.keep_alive();
    // The body is freed before its reservation is given back; the other way round, the budget
    // would offer memory still in use. keep_alive is read above because it comes from the request.
    request = Request{};
    reservation.reset();
    asio::post(self->executor(), [self, response = std::move(response), keep_alive]() mutable {
      self->send(std::move(response), keep_alive);
    });
  });
}

// A note's read is read and sized on the pool, then sent from the file in
// pieces: the reply never holds the note, however slowly it is read.
void Session::stream_document(bool keep_alive) {
  asio::post(server_->pool(), [self = shared_from_this(), keep_alive] {
    auto reply = std::make_shared<std::variant<Response, StreamedDocument>>();
    try {
      *reply = stream_document_route(*self->server_->state(), self->route_->param);
    } catch (const std::exception& e) {
      log_line(std::string("bridge request failed: ") + e.what());
      *reply = plain_reply(Status::internal_server_error, "Internal Server Error");
    }
    asio::post(self->executor(), [self, reply, keep_alive] {
      if (auto* response = std::get_if<Response>(reply.get())) {
        self->send(std::move(*response), keep_alive);
      } else {
        self->send_streamed(std::move(std::get<StreamedDocument>(*reply)), keep_alive);
      }
    });
  });
}

// The parsers and the body's share of the budget go before the first byte of the reply, so a slow
// reader does not hold on to them.
void Session::start_writing() {
  set_phase(Phase::writing);
  header_parser_.reset();
  body_parser_.reset();
  reservation_.reset();
}

void Session::send(Response response, bool keep_alive) {
  if (closed()) return;
  start_writing();
  finish_response(response, route_ && route_->head);
  // Once shutdown has been requested, the reply itself tells the client that the connection will
  // close.
  keep_alive = keep_alive && !closing_;
  response.keep_alive(keep_alive);
  auto done = [self = shared_from_this(), keep_alive](error_code ec) {
    self->on_write(ec, keep_alive);
  };
  if (route_ && route_->head) {
    // Only the header goes out, with the GET reply's Content-Length.
    write_message(
        std::make_shared<beast_http::response<beast_http::empty_body>>(std::move(response.base())),
        std::move(done));
    return;
  }
  write_message(std::make_shared<Response>(std::move(response)), std::move(done));
}

// The reply goes out in four steps, each started when the one before has been written: the
// headers, the text before the content, the pieces, the text after. For a HEAD request it ends
// after the headers.
void Session::send_streamed(StreamedDocument document, bool keep_alive) {
  if (closed()) return;
  start_writing();
  keep_alive = keep_alive && !closing_;
  document.head.keep_alive(keep_alive);
  // Built from the header fields alone, so the content-length still names the whole body, which
  // then follows as plain writes.
  auto head = std::make_shared<beast_http::response<beast_http::empty_body>>(
      std::move(document.head.base()));
  streamed_ = std::make_shared<StreamedDocument>(std::move(document));
  const bool head_only = route_ && route_->head;
  write_message(std::move(head), [self = shared_from_this(), keep_alive, head_only](error_code ec) {
    if (ec || head_only) {
      self->on_write(ec, keep_alive);
      return;
    }
    // The view points into streamed_, which therefore must stay in place until on_write() drops
    // it.
    self->write_text(self->streamed_->before, [self, keep_alive](error_code sent) {
      if (sent) {
        self->on_write(sent, keep_alive);
        return;
      }
      self->send_piece(keep_alive);
    });
  });
}

void Session::send_piece(bool keep_alive) {
  if (closed()) return;
  auto piece = streamed_->pieces.next();
  // The status and length have been sent already, so an error reply is no longer possible and
  // closing is the one way left to signal failure.
  if (!piece) {
    // Short of its length, the reply tells the client it is incomplete.
    log_line("bridge request failed: " + piece.error());
    streamed_.reset();
    close_gracefully();
    return;
  }
  // An empty piece means the content has ended, and the closing part of the JSON completes the
  // promised length.
  if (piece->empty()) {
    write_text(streamed_->after, [self = shared_from_this(), keep_alive](error_code ec) {
      self->on_write(ec, keep_alive);
    });
    return;
  }
  // piece_ may be replaced here because the write that used its old text has finished by the time
  // send_piece() is called again.
  piece_ = json_string_piece(*piece);
  write_text(piece_, [self = shared_from_this(), keep_alive](error_code ec) {
    if (ec) {
      self->on_write(ec, keep_alive);
      return;
    }
    self->send_piece(keep_alive);
  });
}

void Session::arm_write_timeout() { stream_.expires_after(server_->limits().write_timeout); }

void Session::write_text(std::string_view text, WriteDone done) {
  arm_write_timeout();
  stream_.async_write_some(asio::buffer(text.data(), text.size()),
                           [self = shared_from_this(), text, done = std::move(done)](
                               error_code ec, std::size_t n) mutable {
                             // If 4,096 of 10,000 bytes were taken, the remaining 5,904 go out in
                             // a further write with a new time-out. An empty text is done after
                             // its first write.
                             if (ec || n >= text.size()) {
                               done(ec);
                               return;
                             }
                             self->write_text(text.substr(n), std::move(done));
                           });
}

void Session::on_write(error_code ec, bool keep_alive) {
  streamed_.reset();
  // Assigning a new string gives the memory back, where clear() would keep it through the idle
  // time.
  piece_ = std::string();
  if (closed()) return;
  // closing_ is checked again because shutdown may have been requested while the reply was being
  // written, after its headers had promised to keep the connection.
  if (ec || !keep_alive || closing_) {
    close_gracefully();
    return;
  }
  served_.store(true);
  wait_for_request();
}

void Session::close_gracefully() {
  // Makes a repeated call harmless: the shutdown and the drain start once.
  if (closed()) return;
  set_phase(Phase::closing);
  error_code ignored;
  // Ends the sending side, so the client sees the end of the reply while its own bytes can still
  // be read.
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  // Read what the client still sends for a moment, so closing with unread
  // bytes does not reset the connection before the client has read our reply.
  stream_.expires_after(std::chrono::seconds(2));
  drain_then_close();
}

// Reads and discards until the client closes, an error occurs or the time set by the caller runs
// out. That time is not renewed here, so a client that keeps sending cannot hold the connection
// open.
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

// Returns once the first work is posted; from then on the pending handlers keep the server alive.
// `listener_fd` belongs to the server from the call on, and if it cannot be adopted the server is
// destroyed here, which also takes it off the tracker.
void bridge_server_task(ServerExecutors executors, BridgeHttpState state, int listener_fd,
                        ShutdownReceiver shutdown, std::shared_ptr<TaskTracker> tracker,
                        ServerLimits limits) {
  auto server = std::make_shared<Server>(executors, std::move(state), std::move(tracker), limits);
  if (!server->adopt(listener_fd)) return;
  server->run(shutdown);
}

}  // namespace lirn::bridge::http
