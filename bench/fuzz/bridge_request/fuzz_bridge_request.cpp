// AFL++ target for the bridge's request reading. The first input byte picks
// what the rest is:
//   0  the bytes a client sends on one connection: requests read as the
//      server's parser reads them, each handled by the whole request-to-reply
//      function over a registry with one real note, until the bytes run out;
//   1  a registration body, 2 a write body, 3 a wikilink body, 4 a
//      relative-link body;
//   5  a health query, 6 an image query;
//   7  a Host value and an Origin value, one per line.
// In a request "@T" stands for the note's token, so that seeds reach the
// routes behind it. Built and run by scripts/fuzz; with LIRN_FUZZ_SHOW set,
// a replayed input prints each request's reply.

#include <fcntl.h>
#include <sys/stat.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bridge/http/asset_source.h"
#include "bridge/http/link_base.h"
#include "bridge/http/request_source.h"
#include "bridge/http/router.h"
#include "bridge/http/state.h"
#include "bridge/records/document_registry.h"
#include "bridge/records/request_records.h"
#include "common/document_body_limit.h"
#include "common/json/writer.h"
#include "common/local_link_host.h"
#include "common/utf8.h"
#include "fuzz_target.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
namespace bridge = lirn::bridge;
namespace http = lirn::bridge::http;
namespace beast_http = boost::beast::http;

constexpr std::uint16_t kPort = 9898;
constexpr std::string_view kRegistrationSecret =
    "1111111111111111111111111111111111111111111111111111111111111111";
constexpr std::string_view kProxySecret =
    "2222222222222222222222222222222222222222222222222222222222222222";
// The note every request starts from, with a fixed time so that a seed can
// name its hash (SHA-256 of the text) and mtime in a write.
constexpr std::string_view kNoteText = "# Note\n\nSee [[other]] and ![](image.png).\n";
constexpr long long kNoteMtimeSeconds = 1'700'000'000;
// Nothing the bridge serves may hold these bytes: they lie outside the
// note's folder and the page's files.
constexpr std::string_view kOutsideMarker = "OUTSIDE-THE-SERVED-FOLDERS";

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

struct Bridge {
  fs::path docs = lirn::fuzz::scratch_folder() / "docs";
  fs::path note = docs / "note.md";
  http::BridgeHttpState state;
  std::string token;

  Bridge()
      : state(http::new_bridge_http_state(
            bridge::DocumentRegistry(std::string(64, 'a'), std::nullopt),
            std::string(kRegistrationSecret), std::string(kProxySecret), kPort,
            std::make_shared<http::DirectoryAssetSource>(lirn::fuzz::scratch_folder() / "web"),
            bridge::BridgeRuntimeMetadata{bridge::OwnerKind::app, "Lirn app", "0.2.10"})) {
    const fs::path web = lirn::fuzz::scratch_folder() / "web";
    write(web / "index.html", "<!doctype html><title>Lirn</title>");
    write(web / "assets" / "app.js", "console.log(1)");
    write(web / "lirn-icon.png", "\x89PNG\r\n\x1a\n");
    const fs::path outside = lirn::fuzz::scratch_folder() / "outside";
    write(outside / "secret.png", kOutsideMarker);
    write(outside / "secret.md", kOutsideMarker);
    reset();
    auto registered = bridge::register_document(state.registry, note.string(), std::nullopt);
    if (!registered) std::abort();
    token = registered->token;
  }

  // Back to the note folder as it started: a request may have written the
  // note or created a note beside it.
  void reset() {
    std::error_code ec;
    if (fs::exists(docs, ec)) {
      for (const auto& entry : fs::directory_iterator(docs)) {
        const auto name = entry.path().filename();
        if (name != "note.md" && name != "other.md" && name != "image.png") {
          fs::remove_all(entry.path(), ec);
        }
      }
    }
    write(note, kNoteText);
    write(docs / "other.md", "# Other\n");
    write(docs / "image.png", "\x89PNG\r\n\x1a\n");
    const struct timespec times[2] = {{kNoteMtimeSeconds, 0}, {kNoteMtimeSeconds, 0}};
    if (::utimensat(AT_FDCWD, note.c_str(), times, 0) != 0) std::abort();
  }
};

Bridge& the_bridge() {
  static Bridge bridge;
  return bridge;
}

std::string with_token(std::string_view input, const std::string& token) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '@' && i + 1 < input.size() && input[i + 1] == 'T') {
      out += token;
      ++i;
    } else {
      out += input[i];
    }
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// What every base the bridge hands out is.
void check_base(const http::BridgeHttpState& state, const beast_http::fields& headers) {
  const std::string base = http::public_base_url(state, headers);
  const std::string local = "http://" + std::string(lirn::kLocalLinkHost);
  if (base != state.default_base_url && base != local && base != local + ":9898") std::abort();
}

void run_connection(std::string_view input) {
  Bridge& bridge = the_bridge();
  const std::string bytes = with_token(input, bridge.token);
  std::string_view rest = bytes;
  bool changed = false;
  // As the server reads a connection: one request after another from the
  // same bytes, until one cannot be read.
  for (int requests = 0; requests < 8 && !rest.empty(); ++requests) {
    beast_http::request_parser<beast_http::string_body> parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(lirn::kDocumentBodyLimit);
    parser.eager(true);
    boost::beast::error_code ec;
    std::size_t used = 0;
    try {
      used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
    } catch (const std::exception&) {
      return;  // Beast's own refusal; the server answers it with 400
    }
    if (ec || !parser.is_done()) return;
    rest.remove_prefix(used);
    http::Request request = parser.release();
    check_base(bridge.state, request);
    const auto method = request.method();
    changed = changed || method == beast_http::verb::put || method == beast_http::verb::post;
    // A handler that throws would be a 500 on the wire: a fault to find.
    http::Response response = http::handle_request(bridge.state, request);
    if (method != beast_http::verb::head &&
        response[beast_http::field::content_length] != std::to_string(response.body().size())) {
      std::abort();
    }
    // (A reply may echo what the request wrote, the marker too.)
    if (contains(response.body(), kOutsideMarker) && !contains(bytes, kOutsideMarker)) std::abort();
    // For a look at where the seeds lead.
    static const bool show = std::getenv("LIRN_FUZZ_SHOW") != nullptr;
    if (show) {
      std::fprintf(stderr, "%s %s -> %u %s\n", std::string(request.method_string()).c_str(),
                   std::string(request.target()).c_str(), response.result_int(),
                   response.body().substr(0, 160).c_str());
    }
    if (!request.keep_alive()) break;
  }
  if (changed) bridge.reset();
}

// A body reader's failure: a position always, and its kind follows its
// message (the shape faults are "mismatched", everything else "malformed").
void check_body_error(const bridge::BodyReadError& error) {
  const auto at = error.text.rfind(" at line ");
  if (at == std::string::npos || !contains(std::string_view(error.text).substr(at), " column "))
    std::abort();
  std::string_view message = std::string_view(error.text).substr(0, at);
  // The location, when there is one, ends at the first ": " ("[1]: ",
  // "path: "); a key can itself hold ": ", so every split is tried.
  bool shape = false;
  for (std::size_t from = 0;;) {
    for (std::string_view prefix : {"missing field `", "duplicate field `", "invalid length ",
                                    "invalid type: ", "invalid value: "}) {
      if (message.substr(from).starts_with(prefix)) shape = true;
    }
    const auto colon = message.find(": ", from);
    if (colon == std::string_view::npos) break;
    from = colon + 2;
  }
  const bool mismatched = error.kind == bridge::BodyReadError::Kind::mismatched;
  if (mismatched && !shape) std::abort();
}

// A record that was read writes back to a body that reads to the same record.
template <class Record>
void check_round_trip(const Record& record, std::string body,
                      std::expected<Record, bridge::BodyReadError> (*read)(std::string_view),
                      bool (*same)(const Record&, const Record&)) {
  auto again = read(body);
  if (!again || !same(record, *again)) std::abort();
}

std::string object_of(std::initializer_list<std::pair<std::string_view, std::string_view>> texts) {
  lirn::json::Writer w = lirn::json::Writer::compact();
  w.begin_object();
  for (auto [key, value] : texts) {
    w.key(key);
    w.string(value);
  }
  w.end_object();
  auto text = std::move(w).finish();
  if (!text) std::abort();
  return *text;
}

void run_body(unsigned char kind, std::string_view body) {
  switch (kind) {
    case 1: {
      auto r = bridge::read_register_request(body);
      if (!r) return check_body_error(r.error());
      lirn::json::Writer w = lirn::json::Writer::compact();
      w.begin_object();
      w.key("registrationSecret");
      w.string(r->registrationSecret);
      w.key("path");
      w.string(r->path);
      w.key("assetRoot");
      if (r->assetRoot) {
        w.string(*r->assetRoot);
      } else {
        w.null();
      }
      w.end_object();
      auto text = std::move(w).finish();
      if (!text) std::abort();
      check_round_trip<bridge::RegisterRequest>(
          *r, *text, bridge::read_register_request, [](const auto& a, const auto& b) {
            return a.registrationSecret == b.registrationSecret && a.path == b.path &&
                   a.assetRoot == b.assetRoot;
          });
      return;
    }
    case 2: {
      auto r = bridge::read_write_request(body);
      if (!r) return check_body_error(r.error());
      lirn::json::Writer w = lirn::json::Writer::compact();
      w.begin_array();
      w.string(r->content);
      w.string(r->expectedHash);
      w.u128(r->expectedMtime);
      w.end_array();
      auto text = std::move(w).finish();
      if (!text) std::abort();
      check_round_trip<bridge::WriteRequest>(
          *r, *text, bridge::read_write_request, [](const auto& a, const auto& b) {
            return a.content == b.content && a.expectedHash == b.expectedHash &&
                   a.expectedMtime == b.expectedMtime;
          });
      return;
    }
    case 3: {
      auto r = bridge::read_wikilink_request(body);
      if (!r) return check_body_error(r.error());
      check_round_trip<bridge::WikilinkRequest>(
          *r, object_of({{"target", r->target}}), bridge::read_wikilink_request,
          [](const auto& a, const auto& b) { return a.target == b.target; });
      return;
    }
    case 4: {
      auto r = bridge::read_relative_link_request(body);
      if (!r) return check_body_error(r.error());
      check_round_trip<bridge::RelativeLinkRequest>(
          *r, object_of({{"target", r->target}}), bridge::read_relative_link_request,
          [](const auto& a, const auto& b) { return a.target == b.target; });
      return;
    }
    default:
      return;
  }
}

// A query's failure names its field; a value read is UTF-8.
void run_query(unsigned char kind, std::string_view query) {
  const auto check_error = [](const bridge::QueryReadError& error, std::string_view field) {
    if (error.text != "duplicate field `" + std::string(field) + "`" &&
        error.text != "missing field `path`") {
      std::abort();
    }
  };
  if (kind == 5) {
    auto q = bridge::read_health_query(query);
    if (!q) return check_error(q.error(), "nonce");
    if (q->nonce && !lirn::is_valid_utf8(*q->nonce)) std::abort();
  } else {
    auto q = bridge::read_asset_query(query);
    if (!q) return check_error(q.error(), "path");
    if (!lirn::is_valid_utf8(q->path)) std::abort();
  }
}

void run_host_and_origin(std::string_view input) {
  const auto newline = input.find('\n');
  const std::string_view host = input.substr(0, newline);
  const std::string_view origin =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  const bool names_host = http::names_bridge_host(host, kPort);
  // "http://" and a Host this bridge answers to is one of its origins.
  if (names_host && !http::is_bridge_origin("http://" + std::string(host), kPort, false))
    std::abort();
  const bool own = http::is_bridge_origin(origin, kPort, false);
  // The proxy secret only widens the origins accepted.
  if (own && !http::is_bridge_origin(origin, kPort, true)) std::abort();

  Bridge& bridge = the_bridge();
  beast_http::fields headers;
  try {
    headers.insert(beast_http::field::host, host);
    headers.insert(beast_http::field::origin, origin);
    headers.insert("x-lirn-proxy-secret", kProxySecret);
  } catch (const std::exception&) {
    return;  // a value Beast will not hold never reaches the bridge
  }
  check_base(bridge.state, headers);
  (void)http::refuse_foreign_host(bridge.state, headers);
}

}  // namespace

void lirn::fuzz::run_one(std::string_view input) {
  if (input.empty()) return;
  const auto kind = static_cast<unsigned char>(input[0]) % 8;
  input.remove_prefix(1);
  switch (kind) {
    case 0:
      return run_connection(input);
    case 5:
    case 6:
      return run_query(kind, input);
    case 7:
      return run_host_and_origin(input);
    default:
      return run_body(kind, input);
  }
}
