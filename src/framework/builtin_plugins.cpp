// The framework's own plugins: window, event, app and path.
#include <fmt/format.h>

#include <filesystem>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "framework/app_core.h"
#include "framework/page_script.h"
#include "framework/paths.h"

namespace lirn::framework {
namespace {

namespace fs = std::filesystem;

// Quotes and escapes `s` as a JSON string. Replies are resolved with ready JSON text, so plain
// text has to pass through here first.
std::string json_text(std::string_view s) {
  auto w = json::Writer::compact();
  w.string(s);
  return std::string(w.bytes());
}

const char* json_bool(bool b) { return b ? "true" : "false"; }

// For command `emit` and key `event` this gives: invalid args `event` for command `emit`: command
// emit missing required key event.
std::string missing_arg(std::string_view command, std::string_view key) {
  return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key,
                     command, command, key);
}

std::string wrong_arg(std::string_view command, std::string_view key, const json::Value& v,
                      std::string_view want) {
  return fmt::format("invalid args `{}` for command `{}`: invalid type: {}, expected {}", key,
                     command, v.describe(), want);
}

// Reads a required string argument; rejects the call and answers none
// when it is missing or not a string.
std::optional<std::string> string_arg(const Invocation& call, const Reply& reply,
                                      std::string_view key) {
  // A call without any arguments is treated like one that lacks the key. Once this function has
  // returned a value, `call.args` is known to be non-null, and the handlers below rely on that.
  const json::Value* v = call.args ? call.args->find(key) : nullptr;
  if (!v) {
    reply.reject(missing_arg(call.command, key));
    return std::nullopt;
  }
  if (!v->if_string()) {
    reply.reject(wrong_arg(call.command, key, *v, "a string"));
    return std::nullopt;
  }
  return *v->if_string();
}

// Same contract as string_arg: none means the call has already been rejected and the handler must
// not reply again. Nothing is coerced, so the string "true" is refused.
std::optional<bool> bool_arg(const Invocation& call, const Reply& reply, std::string_view key) {
  const json::Value* v = call.args ? call.args->find(key) : nullptr;
  if (!v) {
    reply.reject(missing_arg(call.command, key));
    return std::nullopt;
  }
  if (!v->if_bool()) {
    reply.reject(wrong_arg(call.command, key, *v, "a boolean"));
    return std::nullopt;
  }
  return *v->if_bool();
}

// All or nothing: the first element that is not a string rejects the whole call, and the strings
// gathered so far are dropped. An empty array is valid and gives an empty vector.
std::optional<std::vector<std::string>> strings_arg(const Invocation& call, const Reply& reply,
                                                    std::string_view key) {
  const json::Value* v = call.args ? call.args->find(key) : nullptr;
  if (!v) {
    reply.reject(missing_arg(call.command, key));
    return std::nullopt;
  }
  std::vector<std::string> out;
  const auto* arr = v->if_array();
  if (!arr) {
    reply.reject(wrong_arg(call.command, key, *v, "a sequence"));
    return std::nullopt;
  }
  for (const auto& e : *arr) {
    if (!e.if_string()) {
      reply.reject(wrong_arg(call.command, key, e, "a string"));
      return std::nullopt;
    }
    out.push_back(*e.if_string());
  }
  return out;
}

// A `label` that is absent or not a string falls back to the calling window and is not an error,
// so a page can act on its own window without naming it.
std::string target_label(const Invocation& call) {
  const json::Value* v = call.args ? call.args->find("label") : nullptr;
  return v && v->if_string() ? *v->if_string() : call.window_label;
}

// Returns false, with no reply sent, for a command it does not know. True means that the call was
// answered here, whether resolved or rejected; the other handlers in this file keep the same rule.
bool window_plugin(const Invocation& call, const Reply& reply) {
  const std::string& c = call.command;
  if (c == "get_all_windows") {
    auto w = json::Writer::compact();
    w.begin_array();
    for (const auto& win : call.app->windows()) w.string(win->label());
    w.end_array();
    reply.resolve(std::string(w.bytes()));
    return true;
  }
  // Gate for everything below: a new command needs its name here as well as a branch, or it is
  // turned away before the branch is reached. A name listed without a branch ends in the query
  // chain, where an `is_` name answers true and another name resolves with empty text, which is
  // not valid JSON.
  static const std::vector<std::string_view> known = {"close",
                                                      "minimize",
                                                      "unminimize",
                                                      "toggle_maximize",
                                                      "internal_toggle_maximize",
                                                      "start_dragging",
                                                      "set_focus",
                                                      "show",
                                                      "hide",
                                                      "set_title",
                                                      "set_fullscreen",
                                                      "is_maximized",
                                                      "is_focused",
                                                      "is_minimized",
                                                      "is_visible",
                                                      "is_fullscreen",
                                                      "is_resizable",
                                                      "is_decorated",
                                                      "is_closable",
                                                      "is_maximizable",
                                                      "is_minimizable",
                                                      "is_enabled",
                                                      "is_always_on_top",
                                                      "inner_size",
                                                      "outer_size",
                                                      "inner_position",
                                                      "outer_position",
                                                      "scale_factor",
                                                      "title",
                                                      "theme",
                                                      "current_monitor",
                                                      "primary_monitor",
                                                      "available_monitors",
                                                      "monitor_from_point",
                                                      "cursor_position"};
  if (std::find(known.begin(), known.end(), c) == known.end()) return false;

  // The monitor and cursor commands get fixed answers before the window lookup, so they succeed
  // even when the call names a window that does not exist.
  if (c == "current_monitor" || c == "primary_monitor" || c == "monitor_from_point")
    return reply.resolve_null(), true;
  if (c == "available_monitors") return reply.resolve("[]"), true;
  if (c == "cursor_position") return reply.resolve(R"({"x":0,"y":0})"), true;

  auto win = call.app->window(target_label(call));
  if (!win) {
    reply.reject(fmt::format("window not found: {}", target_label(call)));
    return true;
  }
  // The action branches fall through to the shared null reply at the end. The query branch sends
  // its own reply and returns, so that no call is answered twice.
  if (c == "close")
    win->close();
  else if (c == "minimize")
    win->minimize();
  else if (c == "unminimize")
    win->unminimize();
  else if (c == "toggle_maximize" || c == "internal_toggle_maximize")
    win->toggle_maximize();
  else if (c == "start_dragging")
    win->start_dragging();
  else if (c == "set_focus")
    win->set_focus();
  else if (c == "show")
    win->show();
  else if (c == "hide")
    win->hide();
  else if (c == "set_title") {
    // On a bad argument the rejection is already sent; returning true here keeps the null reply
    // below from following it.
    auto v = string_arg(call, reply, "value");
    if (!v) return true;
    win->set_title(*v);
  } else if (c == "set_fullscreen") {
    auto v = bool_arg(call, reply, "value");
    if (!v) return true;
    win->set_fullscreen(*v);
  } else {
    std::string out;
    // Order matters in this chain: the specific `is_` names must come before the `is_` prefix
    // test, which answers true for the rest, such as is_resizable and is_closable, without asking
    // the window.
    if (c == "is_maximized")
      out = json_bool(win->is_maximized());
    else if (c == "is_focused")
      out = json_bool(win->is_focused());
    else if (c == "is_minimized")
      out = json_bool(win->is_minimized());
    else if (c == "is_visible")
      out = json_bool(win->is_visible());
    else if (c == "is_fullscreen")
      out = json_bool(win->is_fullscreen());
    else if (c == "is_always_on_top" || c == "is_decorated")
      out = "false";
    else if (c.starts_with("is_"))
      out = "true";
    else if (c == "inner_size" || c == "outer_size") {
      // Both size commands report the inner size multiplied by the scale factor, with the fraction
      // cut off: a width of 801 at a factor of 1.25 is 1001.25 and is sent as 1001. The doubled
      // braces in the format string produce literal JSON braces.
      auto s = win->inner_size();
      double f = win->scale_factor();
      out = fmt::format(R"({{"width":{},"height":{}}})", static_cast<int>(s.width * f),
                        static_cast<int>(s.height * f));
    } else if (c == "inner_position" || c == "outer_position") {
      // Unlike the sizes, the position is passed on without scaling, and both position commands
      // report the outer one.
      auto p = win->outer_position();
      out = fmt::format(R"({{"x":{},"y":{}}})", p.x, p.y);
    } else if (c == "scale_factor") {
      auto w = json::Writer::compact();
      w.f64(win->scale_factor());
      out = std::string(w.bytes());
    } else if (c == "title")
      out = json_text(win->title());
    else if (c == "theme") {
      // Three outcomes: no known theme gives a JSON null, otherwise a string whose quotes are
      // already part of the literal.
      auto t = win->theme();
      out = !t ? "null" : *t == Theme::dark ? "\"dark\"" : "\"light\"";
    }
    reply.resolve(out);
    return true;
  }
  reply.resolve_null();
  return true;
}

// `listen` and `unlisten` get fixed replies and record nothing here; only the two emit commands do
// work. Those check the event name before anything is sent.
bool event_plugin(const Invocation& call, const Reply& reply) {
  const std::string& c = call.command;
  if (c == "listen") return reply.resolve("0"), true;
  if (c == "unlisten") return reply.resolve_null(), true;
  if (c != "emit" && c != "emit_to") return false;
  auto event = string_arg(call, reply, "event");
  if (!event) return true;
  if (!valid_event_name(*event)) {
    reply.reject(fmt::format("invalid event name: {}", *event));
    return true;
  }
  // `call.args` can be used without a null check because string_arg has just found `event` in it.
  const json::Value* payload = call.args->find("payload");
  // An absent payload is delivered as JSON null, so the receiver gets valid JSON in either case.
  std::string payload_json = payload ? json::to_compact_string(*payload) : "null";
  if (c == "emit") {
    call.app->emit(*event, payload_json);
  } else {
    // The target may be a plain label or an object holding one: "main" and {"label":"main"} both
    // address the window main. With another type, or an object whose label is absent or not a
    // string, `label` stays null and the call is rejected as if the target were missing.
    const json::Value* target = call.args->find("target");
    const std::string* label = nullptr;
    if (target && target->if_string()) label = target->if_string();
    if (target && target->if_object()) {
      const json::Value* l = target->find("label");
      label = l ? l->if_string() : nullptr;
    }
    if (!label) {
      reply.reject(missing_arg(call.command, "target"));
      return true;
    }
    call.app->emit_to(*label, *event, payload_json);
  }
  reply.resolve_null();
  return true;
}

Plugin app_plugin(const Context& context) {
  // Copied, then captured by value, so the handler holds its own identity and does not depend on
  // how long `context` lives.
  AppIdentity id = context.identity;
  return Plugin{"app",
                [id](const Invocation& call, const Reply& reply) {
                  const std::string& c = call.command;
                  if (c == "name")
                    reply.resolve(json_text(id.product_name));
                  else if (c == "version")
                    reply.resolve(json_text(id.version));
                  else if (c == "identifier")
                    reply.resolve(json_text(id.identifier));
                  else if (c == "framework_version")
                    reply.resolve(json_text("1.0.0"));
                  else if (c == "bundle_type" || c == "register_listener" || c == "remove_listener")
                    reply.resolve_null();
                  else
                    return false;
                  return true;
                },
                {},
                {}};
}

// The path commands other than `resolve_directory` work on the text alone: they do not follow
// symbolic links or check that anything exists. `resolve` additionally reads the current directory
// of the process.
Plugin path_plugin(const Context& context) {
  std::string identifier = context.identity.identifier;
  return Plugin{"path",
                [identifier](const Invocation& call, const Reply& reply) {
                  const std::string& c = call.command;
                  if (c == "join" || c == "resolve") {
                    auto parts = strings_arg(call, reply, "paths");
                    if (!parts) return true;
                    // The only difference between the two commands is the starting point. With no
                    // parts, `join` gives an empty string and `resolve` gives the current
                    // directory.
                    fs::path out = c == "resolve" ? fs::current_path() : fs::path();
                    // Appending an absolute part discards what was gathered before it: "a", "/b",
                    // "c" become "/b/c". Normalising afterwards folds "." and ".." by text.
                    for (const auto& p : *parts) out /= p;
                    reply.resolve(json_text(out.lexically_normal().string()));
                    return true;
                  }
                  if (c == "resolve_directory") {
                    auto dir = string_arg(call, reply, "directory");
                    if (!dir) return true;
                    // Stays empty when the chosen lookup finds no directory, which is reported
                    // separately from an unknown name.
                    std::optional<fs::path> base;
                    // Three names share one directory, so files written under one of them are
                    // visible under the others.
                    if (*dir == "appData" || *dir == "appLocalData" || *dir == "appConfig")
                      base = app_data_dir(identifier);
                    else if (*dir == "appCache")
                      base = app_cache_dir(identifier);
                    else if (*dir == "home")
                      base = home_dir();
                    else if (*dir == "download")
                      base = download_dir();
                    else if (*dir == "temp")
                      base = fs::temp_directory_path();
                    else {
                      reply.reject(fmt::format("unknown directory: {}", *dir));
                      return true;
                    }
                    if (!base) {
                      reply.reject(fmt::format("{} directory is unavailable", *dir));
                      return true;
                    }
                    // Optional, and ignored when it is not a string. An empty one is skipped
                    // because appending it would add a trailing separator, turning "/a" into
                    // "/a/".
                    const json::Value* sub = call.args->find("path");
                    if (sub && sub->if_string() && !sub->if_string()->empty())
                      *base /= *sub->if_string();
                    reply.resolve(json_text(base->string()));
                    return true;
                  }
                  // Unknown names must leave here, before the argument is read; otherwise
                  // string_arg could reject a call that this plugin should hand back unanswered.
                  if (c != "basename" && c != "dirname" && c != "extname" && c != "is_absolute" &&
                      c != "normalize")
                    return false;
                  auto path = string_arg(call, reply, "path");
                  if (!path) return true;
                  fs::path p(*path);
                  if (c == "is_absolute") {
                    reply.resolve(json_bool(p.is_absolute()));
                  } else if (c == "normalize") {
                    reply.resolve(json_text(p.lexically_normal().string()));
                  } else if (c == "dirname") {
                    // A trailing separator is dropped first, since "/a/b/" counts as having an
                    // empty last component: it becomes "/a/b" and the answer is "/a". The
                    // has_relative_path test leaves the root "/" as it is, and its parent is "/"
                    // again.
                    fs::path trimmed = p;
                    if (trimmed.has_relative_path() && !trimmed.has_filename())
                      trimmed = trimmed.parent_path();
                    reply.resolve(json_text(trimmed.parent_path().string()));
                  } else if (c == "basename") {
                    // Trimmed as for `dirname`, so "/a/b/" gives "b". The root has no last
                    // component and gives an empty string.
                    fs::path trimmed = p;
                    if (!trimmed.has_filename() && trimmed.has_relative_path())
                      trimmed = trimmed.parent_path();
                    std::string name = trimmed.filename().string();
                    const json::Value* ext = call.args->find("ext");
                    // The suffix is compared as plain text, dot included: "notes.txt" with ".txt"
                    // gives "notes", with "txt" it gives "notes.". The ends_with test also keeps
                    // the size subtraction from going below zero.
                    if (ext && ext->if_string() && name.ends_with(*ext->if_string()))
                      name.resize(name.size() - ext->if_string()->size());
                    reply.resolve(json_text(name));
                  } else {
                    // The extension starts with its dot, which is cut off for the reply:
                    // "a.tar.gz" gives "gz". A name such as ".profile" has no extension and is
                    // rejected, while "a." has just the dot and resolves to an empty string.
                    std::string ext = p.extension().string();
                    if (ext.empty())
                      reply.reject("path has no extension");
                    else
                      reply.resolve(json_text(ext.substr(1)));
                  }
                  return true;
                },
                {},
                {}};
}

}  // namespace

// The window and event handlers are plain functions because they take what they need from the
// call; the other two are built from `context` and carry copies of its values.
std::vector<Plugin> builtin_plugins(const Context& context) {
  std::vector<Plugin> out;
  out.push_back(Plugin{"window", window_plugin, {}, {}});
  out.push_back(Plugin{"event", event_plugin, {}, {}});
  out.push_back(app_plugin(context));
  out.push_back(path_plugin(context));
  return out;
}

}  // namespace lirn::framework
