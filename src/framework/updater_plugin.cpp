// The updater plugin: check, download, install and download_and_install.
// The page gets an id from check and names it in the later commands, so it
// never hands the native side an address or a signature of its own.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/log.h"
#include "framework/context.h"
#include "framework/paths.h"
#include "framework/plugins.h"
#include "framework/updater/install.h"
#include "framework/updater/updater.h"

namespace lirn::framework {
namespace {

namespace fs = std::filesystem;
using namespace updater;

constexpr std::string_view kProgressEvent = "updater://download-progress";

struct Pending {
  AvailableUpdate update;
  fs::path downloaded;  // set once downloaded and verified
};

// Shared by the commands through a shared_ptr. The mutex guards next_id and pending; busy is
// atomic because it is held across a whole download or install, far longer than the lock.
struct UpdaterState {
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, Pending> pending;
  std::atomic<bool> busy{false};
};

bool test_overrides_allowed() {
  const char* allow = std::getenv("LIRN_ALLOW_AUTOMATION");
  return allow && std::string_view(allow) == "1";
}

// The configuration's endpoint and key; tests (and only tests) may point
// the updater at their own server, key and CA.
UpdaterConfig config_for(const AppHandle& app) {
  UpdaterConfig c;
  if (const Context* ctx = app.context()) {
    c.endpoints = ctx->updater.endpoints;
    c.pubkey = ctx->updater.pubkey;
    c.current_version = ctx->identity.version;
  }
  if (test_overrides_allowed()) {
    if (const char* e = std::getenv("LIRN_TEST_UPDATER_ENDPOINT")) c.endpoints = {e};
    if (const char* k = std::getenv("LIRN_TEST_UPDATER_PUBKEY")) c.pubkey = k;
    if (const char* ca = std::getenv("LIRN_TEST_UPDATER_CA_FILE")) c.extra_ca_file = ca;
  }
  return c;
}

// A missing args object, a missing key and a value that does not read as an unsigned 64-bit number
// all give none, which handle reports as a missing id.
std::optional<std::uint64_t> id_arg(const Invocation& call) {
  const json::Value* v = call.args ? call.args->find("id") : nullptr;
  if (v && v->if_u64()) return *v->if_u64();
  return std::nullopt;
}

std::string update_json(std::uint64_t id, const AvailableUpdate& u) {
  auto w = json::Writer::compact();
  w.begin_object();
  w.key("id");
  w.u64(id);
  w.key("version");
  w.string(u.version);
  w.key("currentVersion");
  w.string(u.current_version);
  w.key("date");
  if (u.date.empty())
    w.null();
  else
    w.string(u.date);
  w.key("body");
  if (u.body.empty())
    w.null();
  else
    w.string(u.body);
  w.end_object();
  return std::string(w.bytes());
}

// data_json goes in unquoted and must be JSON already; event is not escaped, so callers pass fixed
// words. Id 3, Progress and {"chunkLength":512} give
// {"id":3,"event":"Progress","data":{"chunkLength":512}}.
std::string progress_json(std::uint64_t id, std::string_view event, std::string_view data_json) {
  return fmt::format(R"({{"id":{},"event":"{}","data":{}}})", id, event, data_json);
}

std::expected<fs::path, std::string> download_folder(const AppHandle& app) {
  std::string identifier = app.context() ? app.context()->identity.identifier : "co.corvath.lirn";
  auto cache = app_cache_dir(identifier);
  if (!cache)
    return std::unexpected(std::string("Lirn has no cache folder to download the update into."));
  fs::path dir = *cache / "updates";
  std::error_code ec;
  // A folder that already exists is no error, and the chmod below narrows it to the owner as it
  // does a new one.
  fs::create_directories(dir, ec);
  if (ec)
    return std::unexpected(fmt::format("Could not create {}: {}", dir.string(), ec.message()));
  ::chmod(dir.c_str(), 0700);
  return dir;
}

// Answers the plugin's commands and moves their slow work to the blocking pool. check stores each
// update found under a new id; run looks the id up, claims busy and posts work, which downloads,
// installs or does both. Pool tasks hold their own reference to the state, so it outlives this
// object if need be, while the app pointer must stay valid until they end.
class Updater {
 public:
  // True means that the command was taken and its reply is or will be settled; false leaves reply
  // untouched for an unknown command.
  bool handle(const Invocation& call, const Reply& reply) {
    const std::string& c = call.command;
    if (c == "check") return check(call, reply), true;
    if (c == "download" || c == "install" || c == "download_and_install") {
      auto id = id_arg(call);
      if (!id) {
        reply.reject(fmt::format(
            "invalid args `id` for command `{}`: command {} missing required key id", c, c));
        return true;
      }
      // download gives (true, false), install (false, true) and download_and_install (true, true).
      run(call, reply, *id, c != "install", c != "download");
      return true;
    }
    return false;
  }

 private:
  void check(const Invocation& call, const Reply& reply) {
    AppHandle* app = call.app;
    auto state = state_;
    boost::asio::post(app->runtime().blocking_pool(), [app, state, reply]() {
      auto result = check_for_update(config_for(*app));
      if (!result) {
        log_line(fmt::format("update check failed: {}", result.error()));
        reply.reject(result.error());
        return;
      }
      if (!*result) {
        reply.resolve_null();
        return;
      }
      std::uint64_t id;
      {
        std::lock_guard lock(state->mutex);
        id = state->next_id++;
        // Ids only grow and the map is ordered by them, so begin() is the oldest: with 1 to 8
        // held, storing 9 drops 1.
        state->pending[id] = Pending{**result, {}};
        // Background checks repeat for the life of the window: keep the
        // last few answers only.
        while (state->pending.size() > 8) state->pending.erase(state->pending.begin());
      }
      reply.resolve(update_json(id, **result));
    });
  }

  void run(const Invocation& call, const Reply& reply, std::uint64_t id, bool download,
           bool install) {
    AvailableUpdate update;
    fs::path downloaded;
    {
      std::lock_guard lock(state_->mutex);
      auto it = state_->pending.find(id);
      if (it == state_->pending.end()) {
        reply.reject("This update is no longer available; check for updates again.");
        return;
      }
      // Copied under the lock, because a later check may drop the entry while the task runs.
      update = it->second.update;
      downloaded = it->second.downloaded;
    }
    if (!download && downloaded.empty()) {
      reply.reject("This update has not been downloaded yet.");
      return;
    }
    // exchange sets the flag and returns the earlier value in one step, so of two commands
    // arriving together one is turned away. The tests above come first because they return without
    // clearing it.
    if (state_->busy.exchange(true)) {
      reply.reject("An update is already being installed.");
      return;
    }
    AppHandle* app = call.app;
    auto state = state_;
    std::string label = call.window_label;
    boost::asio::post(app->runtime().blocking_pool(), [=]() mutable {
      auto done = [&](std::optional<std::string> error) {
        // Cleared before the reply, so a command the page sends on hearing the answer is not
        // refused as busy.
        state->busy.store(false);
        if (error) {
          log_line(fmt::format("update {} failed: {}", update.version, *error));
          reply.reject(*error);
        } else {
          reply.resolve_null();
        }
      };
      // An exception leaving the task would keep busy set and the page without an answer.
      try {
        work(app, label, id, update, downloaded, download, install, state, done);
      } catch (const std::exception& e) {
        done(std::string("The update failed: ") + e.what());
      }
    });
  }

  template <class Done>
  static void work(AppHandle* app, const std::string& label, std::uint64_t id,
                   const AvailableUpdate& update, fs::path downloaded, bool download, bool install,
                   const std::shared_ptr<UpdaterState>& state, Done& done) {
    UpdaterConfig config = config_for(*app);
    if (download) {
      auto folder = download_folder(*app);
      if (!folder) return done(folder.error());
      // For example lirn-0.2.11-4242-3.tar.gz; the process id keeps two running instances apart.
      // The version has passed parse_release_version, which admits no slash, so the name stays
      // inside the folder.
      fs::path file = *folder / fmt::format("lirn-{}-{}-{}.tar.gz", update.version, ::getpid(), id);
      std::error_code ec;
      // download_and_verify refuses an existing file, so one left by an earlier download of the
      // same id has to go.
      fs::remove(file, ec);
      DownloadProgress progress;
      progress.started = [&](std::optional<std::uint64_t> length) {
        app->emit_to(label, std::string(kProgressEvent),
                     progress_json(id, "Started",
                                   length ? fmt::format(R"({{"contentLength":{}}})", *length)
                                          : std::string(R"({"contentLength":null})")));
      };
      progress.progress = [&](std::uint64_t n) {
        app->emit_to(label, std::string(kProgressEvent),
                     progress_json(id, "Progress", fmt::format(R"({{"chunkLength":{}}})", n)));
      };
      progress.finished = [&]() {
        app->emit_to(label, std::string(kProgressEvent), progress_json(id, "Finished", "{}"));
      };
      if (auto r = download_and_verify(config, update, file, progress); !r) return done(r.error());
      downloaded = file;
      // Held to the end of this block, so it is released before the install below locks the same
      // non-recursive mutex.
      std::lock_guard lock(state->mutex);
      if (auto it = state->pending.find(id); it != state->pending.end())
        it->second.downloaded = file;
    }
    if (install) {
      auto program = program_path();
      if (!program) return done(std::string("Lirn could not find its own program folder."));
      auto installed = install_update_archive(downloaded, program->parent_path());
      std::error_code ec;
      fs::remove(downloaded, ec);
      {
        // A failed install downloads afresh when retried.
        std::lock_guard lock(state->mutex);
        // Success retires the id, so using it again is rejected; failure clears the path, because
        // the archive was removed above.
        if (installed)
          state->pending.erase(id);
        else if (auto it = state->pending.find(id); it != state->pending.end())
          it->second.downloaded.clear();
      }
      if (!installed) return done(installed.error());
      log_line(fmt::format("installed Lirn {} into {}", update.version,
                           program->parent_path().string()));
    }
    done(std::nullopt);
  }

  std::shared_ptr<UpdaterState> state_ = std::make_shared<UpdaterState>();
};

}  // namespace

Plugin updater_plugin() {
  // The handler and its copies share this one Updater, and so one set of ids and one busy flag.
  auto updater = std::make_shared<Updater>();
  return Plugin{"updater",
                [updater](const Invocation& call, const Reply& reply) {
                  return updater->handle(call, reply);
                },
                {},
                {}};
}

}  // namespace lirn::framework
