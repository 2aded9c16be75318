/*
 * Turns the embedded bundle into the application context. Building parses the app configuration,
 * copies its settings with defaults for absent fields, and expands the capabilities into the
 * permission table. The first error ends the build and drops the half-filled context, so the
 * caller gets either a finished one or a reason. The asset table keeps a view of the bundle's
 * assets, which have to outlive the context.
 */
#include "framework/context.h"

#include <fmt/format.h>

#include <atomic>

#include "common/json/value.h"

namespace lirn::framework {
namespace {

using json::Value;

// Not owned. Null until a bundle is registered; atomic so that registration and reading may happen
// on different threads.
std::atomic<const EmbeddedBundle*> registered_bundle{nullptr};

const Value* member(const Value& v, std::string_view key) { return v.find(key); }

// A value of the wrong type is treated like a missing one, here and in the readers below, so a
// mistyped setting falls back to its default without an error.
std::string text_of(const Value& v, std::string_view key, std::string fallback = {}) {
  const Value* m = member(v, key);
  return m && m->if_string() ? *m->if_string() : fallback;
}

int int_of(const Value& v, std::string_view key, int fallback) {
  const Value* m = member(v, key);
  if (m && m->if_u64()) return static_cast<int>(*m->if_u64());
  if (m && m->if_i64()) return static_cast<int>(*m->if_i64());
  return fallback;
}

bool bool_of(const Value& v, std::string_view key, bool fallback) {
  const Value* m = member(v, key);
  return m && m->if_bool() ? *m->if_bool() : fallback;
}

// Elements that are not strings are skipped, and a missing key gives an empty list.
std::vector<std::string> texts_of(const Value& v, std::string_view key) {
  std::vector<std::string> out;
  const Value* m = member(v, key);
  if (m && m->if_array()) {
    for (const auto& e : *m->if_array()) {
      if (e.if_string()) out.push_back(*e.if_string());
    }
  }
  return out;
}

// `what` names the document in the error text. A document that is valid JSON but not an object is
// refused, because the callers look up members.
std::expected<Value, std::string> parse(std::string_view text, std::string_view what) {
  auto v = json::parse_value(text);
  if (!v) return std::unexpected(fmt::format("{}: {}", what, v.error().text()));
  if (!v->if_object()) return std::unexpected(fmt::format("{}: not an object", what));
  return std::move(*v);
}

// Splits at semicolons, then at spaces; the first word is the name and the rest are sources.
// "img-src 'self' data:; ;" gives one directive, img-src, with the sources 'self' and data:, since
// pieces without a word are dropped.
std::vector<CspDirective> parse_csp(std::string_view policy) {
  std::vector<CspDirective> out;
  while (!policy.empty()) {
    auto semi = policy.find(';');
    std::string_view part = policy.substr(0, semi);
    CspDirective d;
    while (!part.empty()) {
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      auto space = part.find(' ');
      std::string_view word = part.substr(0, space);
      if (!word.empty()) {
        if (d.name.empty())
          d.name = std::string(word);
        else
          d.sources.emplace_back(word);
      }
      if (space == std::string_view::npos) break;
      part.remove_prefix(space + 1);
    }
    if (!d.name.empty()) out.push_back(std::move(d));
    if (semi == std::string_view::npos) break;
    policy.remove_prefix(semi + 1);
  }
  return out;
}

WindowOptions parse_window(const Value& w) {
  WindowOptions o;
  o.label = text_of(w, "label");
  // The URL, width and height keep the defaults of WindowOptions when absent; the other fields get
  // theirs here.
  o.url = text_of(w, "url", o.url);
  o.title = text_of(w, "title");
  o.width = int_of(w, "width", o.width);
  o.height = int_of(w, "height", o.height);
  o.min_width = int_of(w, "minWidth", 0);
  o.min_height = int_of(w, "minHeight", 0);
  o.visible = bool_of(w, "visible", true);
  o.decorations = bool_of(w, "decorations", true);
  o.resizable = bool_of(w, "resizable", true);
  o.focus = bool_of(w, "focus", true);
  o.focusable = bool_of(w, "focusable", true);
  o.zoom_hotkeys = bool_of(w, "zoomHotkeysEnabled", false);
  o.drag_drop = bool_of(w, "dragDropEnabled", true);
  return o;
}

// Expands a permission or set into `table` for the capability's windows.
std::expected<void, std::string> grant(const Value& perms, const Value& sets, std::string_view id,
                                       const Value* scope, const std::vector<std::string>& windows,
                                       const std::string& capability, PermissionTable& table,
                                       int depth) {
  // Stops sets that include each other from recursing without end. The outermost call passes 0, so
  // levels 0 to 16 are accepted.
  if (depth > 16) return std::unexpected(fmt::format("permission set {} nests too deep", id));
  // Sets are looked up first, so a set hides a permission of the same name. The caller's scope is
  // handed down unchanged to each member.
  if (const Value* set = member(sets, id); set && set->if_array()) {
    for (const auto& m : *set->if_array()) {
      if (!m.if_string()) continue;
      if (auto r = grant(perms, sets, *m.if_string(), scope, windows, capability, table, depth + 1);
          !r)
        return r;
    }
    return {};
  }
  const Value* perm = member(perms, id);
  if (!perm) return std::unexpected(fmt::format("unknown permission {}", id));
  // The part before the first colon: "fs:read" gives "fs". Without a colon, the whole id is used.
  std::string plugin(id.substr(0, id.find(':')));
  // Global scope is recorded for the plugin as a whole, not for the windows of this capability.
  if (const Value* g = member(*perm, "globalScope"); g && g->if_array()) {
    for (const auto& entry : *g->if_array()) {
      if (!entry.if_object()) continue;
      for (const auto& [kind, value] : *entry.if_object()) {
        if (value.if_string()) table.add_global_scope(plugin, kind, *value.if_string());
      }
    }
  }
  std::vector<std::pair<std::string, std::string>> allow;
  // A scope written in the capability replaces the permission's own scope; the two are not merged.
  // If it has no `allow` list, the grants carry an empty one.
  const Value* own_scope = scope ? scope : member(*perm, "scope");
  if (own_scope) {
    if (const Value* a = member(*own_scope, "allow"); a && a->if_array()) {
      for (const auto& entry : *a->if_array()) {
        if (!entry.if_object()) continue;
        for (const auto& [kind, value] : *entry.if_object()) {
          if (value.if_string()) allow.emplace_back(kind, *value.if_string());
        }
      }
    }
  }
  // One grant for each pair of command and window: two commands and three windows add six. An
  // empty window list adds none.
  for (const auto& command : texts_of(*perm, "commands")) {
    for (const auto& w : windows) table.add(command, Grant{w, capability, allow});
  }
  return {};
}

}  // namespace

void register_app_bundle(const EmbeddedBundle* bundle) { registered_bundle.store(bundle); }

// Before registration this answers an empty bundle, which generated_context then refuses for lack
// of a configuration.
const EmbeddedBundle& app_bundle() {
  static const EmbeddedBundle empty{};
  const EmbeddedBundle* b = registered_bundle.load();
  return b ? *b : empty;
}

std::expected<std::shared_ptr<const Context>, std::string> generated_context(
    const EmbeddedBundle& bundle) {
  if (bundle.app_config_json.empty())
    return std::unexpected(std::string("no embedded app configuration"));
  auto app = parse(bundle.app_config_json, "app configuration");
  if (!app) return std::unexpected(app.error());
  auto ctx = std::make_shared<Context>();
  if (const Value* id = member(*app, "identity")) {
    ctx->identity.product_name = text_of(*id, "productName");
    ctx->identity.version = text_of(*id, "version");
    ctx->identity.identifier = text_of(*id, "identifier");
  }
  if (const Value* pkg = member(*app, "package")) {
    ctx->identity.package_name = text_of(*pkg, "name");
    ctx->identity.description = text_of(*pkg, "description");
    ctx->identity.authors = text_of(*pkg, "authors");
  }
  // Only these two identity fields are required; the others may stay empty.
  if (ctx->identity.identifier.empty() || ctx->identity.version.empty()) {
    return std::unexpected(std::string("app configuration: identity incomplete"));
  }
  if (const Value* ws = member(*app, "windows"); ws && ws->if_array()) {
    for (const auto& w : *ws->if_array()) {
      if (w.if_object() && bool_of(w, "create", true)) ctx->windows.push_back(parse_window(w));
    }
  }
  if (const Value* sec = member(*app, "security")) {
    ctx->csp = parse_csp(text_of(*sec, "csp"));
    ctx->csp_never_modify = texts_of(*sec, "cspNeverModify");
    // Only the first entry is used. A security section without entries clears the scope, whereas
    // without the section the default "**" remains.
    auto scope = texts_of(*sec, "assetScope");
    ctx->asset_scope = scope.empty() ? std::string() : scope.front();
  }
  if (const Value* up = member(*app, "updater")) {
    ctx->updater.endpoints = texts_of(*up, "endpoints");
    ctx->updater.pubkey = text_of(*up, "pubkey");
  }

  ctx->assets = AssetTable(bundle.assets);
  for (auto h : bundle.file_hashes) ctx->file_hashes.emplace_back(h);
  for (const auto& ph : bundle.page_hashes)
    ctx->page_hashes.emplace_back(std::string(ph.page), std::string(ph.source));

  auto perms_doc =
      parse(bundle.permissions_json.empty() ? std::string_view("{}") : bundle.permissions_json,
            "permissions");
  if (!perms_doc) return std::unexpected(perms_doc.error());
  static const Value empty_object{Value::Object{}};
  const Value* perms = member(*perms_doc, "permissions");
  const Value* sets = member(*perms_doc, "sets");
  if (!perms) perms = &empty_object;
  if (!sets) sets = &empty_object;
  // Capabilities in the order of their identifiers.
  std::vector<Value> caps;
  for (auto text : bundle.capabilities_json) {
    auto cap = parse(text, "capability");
    if (!cap) return std::unexpected(cap.error());
    caps.push_back(std::move(*cap));
  }
  // The pointers are taken only after `caps` is complete, since a growing vector would move its
  // elements and leave them dangling.
  std::vector<const Value*> ordered;
  for (const auto& cap : caps) ordered.push_back(&cap);
  std::sort(ordered.begin(), ordered.end(), [](const Value* a, const Value* b) {
    return text_of(*a, "identifier") < text_of(*b, "identifier");
  });
  for (const Value* cap_ptr : ordered) {
    const Value& cap = *cap_ptr;
    // Only local content is granted anything; a capability for remote pages
    // would need origin patterns this program does not have.
    if (!bool_of(cap, "local", true)) continue;
    std::string id = text_of(cap, "identifier");
    auto windows = texts_of(cap, "windows");
    const Value* list = member(cap, "permissions");
    if (!list || !list->if_array()) continue;
    for (const auto& p : *list->if_array()) {
      // An entry is either a bare identifier or an object with an identifier and an optional
      // scope.
      const std::string* pid = p.if_string();
      const Value* scope = nullptr;
      if (p.if_object()) {
        const Value* i = member(p, "identifier");
        pid = i ? i->if_string() : nullptr;
        scope = member(p, "scope");
      }
      if (!pid) return std::unexpected(fmt::format("capability {}: malformed permission", id));
      if (auto r = grant(*perms, *sets, *pid, scope, windows, id, ctx->permissions, 0); !r) {
        return std::unexpected(fmt::format("capability {}: {}", id, r.error()));
      }
    }
  }
  return std::shared_ptr<const Context>(std::move(ctx));
}

}  // namespace lirn::framework
