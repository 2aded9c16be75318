#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/asset_roots.h"
#include "framework/ipc.h"

namespace lirn::test {

// A window that records what the shell did to it.
class FakeWindow : public framework::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  std::string label() const override { return label_; }
  bool alive() const override { return alive_; }
  void show() override {
    ++shows;
    visible = true;
  }
  void hide() override { visible = false; }
  void set_focus() override { ++focuses; }
  void minimize() override {}
  void unminimize() override {}
  void toggle_maximize() override {}
  void close() override {}
  void destroy() override { alive_ = false; }
  void set_title(std::string) override {}
  void set_fullscreen(bool) override {}
  void start_dragging() override {}
  bool is_visible() const override { return visible; }
  bool is_focused() const override { return focused; }
  bool is_maximized() const override { return false; }
  bool is_minimized() const override { return false; }
  bool is_fullscreen() const override { return false; }
  double scale_factor() const override { return 1.0; }
  framework::LogicalSize inner_size() const override { return {}; }
  framework::LogicalPosition outer_position() const override { return {}; }
  std::string title() const override { return {}; }
  void navigate(std::string url) override {
    navigations.push_back(url);
    current_url = std::move(url);
  }
  std::string url() const override { return current_url; }
  std::expected<void, std::string> set_theme(std::optional<framework::Theme> theme) override {
    theme_ = theme;
    return {};
  }
  std::optional<framework::Theme> theme() const override { return theme_; }
  void emit(std::string_view event, std::string_view payload) override {
    events.emplace_back(std::string(event), std::string(payload));
  }
  void evaluate_script(std::string) override {}

  int shows = 0;
  int focuses = 0;
  bool visible = false;
  bool focused = false;
  std::string current_url;
  std::vector<std::string> navigations;
  std::vector<std::pair<std::string, std::string>> events;

 private:
  std::string label_;
  bool alive_ = true;
  std::optional<framework::Theme> theme_;
};

// The application as the shell sees it: its own state registry and a real
// runtime of its own, main-thread work run inline. Ending it ends its work
// first, then its states (their timers joined), while the windows and the
// records they may still touch are here.
class FakeApp : public framework::AppHandle {
 public:
  FakeApp() = default;
  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;
  ~FakeApp() override { runtime_.join(); }

  framework::StateRegistry& states() override { return states_; }
  framework::AssetRoots* asset_roots() override { return &roots; }
  framework::AssetRoots roots;
  framework::Runtime& runtime() override { return runtime_; }
  void run_on_main(std::function<void()> fn) override {
    std::lock_guard lock(main_mutex_);
    fn();
    ++main_calls;
  }
  void emit(std::string event, std::string payload) override {
    std::lock_guard lock(mutex_);
    emitted.emplace_back(std::move(event), std::move(payload));
  }
  void emit_to(std::string label, std::string event, std::string payload) override {
    if (auto w = window(label)) w->emit(event, payload);
  }
  void request_exit(int code) override { exit_requests.push_back(code); }
  void exit(int) override {}
  std::shared_ptr<framework::Window> window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(std::string(label));
    return found == windows_.end() ? nullptr : found->second;
  }
  std::vector<std::shared_ptr<framework::Window>> windows() override {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<framework::Window>> all;
    for (auto& [label, w] : windows_) all.push_back(w);
    return all;
  }
  std::shared_ptr<framework::Window> create_window(
      const framework::WindowOptions& options) override {
    created.push_back(options);
    auto w = add_window(options.label);
    w->current_url = options.url;
    return w;
  }

  // The save panel: records the request and hands `done` to the test
  // (which may call it or drop it); without a handler the panel is lost.
  void show_save_panel(const framework::SavePanelRequest& request,
                       framework::SavePanelDone done) override {
    panels.push_back(request);
    if (save_panel) save_panel(std::move(done));
  }
  std::function<void(framework::SavePanelDone)> save_panel;
  std::vector<framework::SavePanelRequest> panels;

  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto w = std::make_shared<FakeWindow>(label);
    std::lock_guard lock(mutex_);
    windows_[label] = w;
    return w;
  }

  std::vector<std::pair<std::string, std::string>> emitted_events() {
    std::lock_guard lock(mutex_);
    return emitted;
  }

  std::vector<std::pair<std::string, std::string>> emitted;  // guarded by mutex_
  std::vector<int> exit_requests;
  std::vector<framework::WindowOptions> created;
  std::atomic<int> main_calls{0};

 private:
  std::mutex mutex_;
  std::recursive_mutex main_mutex_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  // The states last, so they end first: the runtime (joined by then) and
  // the windows are still there while their timers finish.
  framework::Runtime runtime_{2, 4};
  framework::StateRegistry states_;
};

// Polls `done` for up to 5 s.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The one answer of a call, waited for when its task runs elsewhere.
struct Answered {
  bool ok = false;
  std::string text;
};

class ReplyProbe {
 public:
  ReplyProbe(std::string command)
      : reply_(std::move(command), [this](bool ok, std::string text) {
          std::lock_guard lock(mutex_);
          answers_.push_back({ok, std::move(text)});
          cv_.notify_all();
        }) {}

  const framework::Reply& reply() const { return reply_; }

  // Waits up to 5 s for the first answer.
  std::optional<Answered> wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return !answers_.empty(); });
    if (answers_.empty()) return std::nullopt;
    return answers_.front();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Answered> answers_;
  framework::Reply reply_;
};

}  // namespace lirn::test
