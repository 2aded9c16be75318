/*
 * Builds the JavaScript that joins a page to the native side: one script installs the frozen
 * window.__LIRN__ object, and short ones then deliver events to it. In the page, invoke posts a
 * JSON text to the message handler and unwraps the envelope it gets back, while listen keeps
 * callbacks in a map per event name. dispatch walks a copy of that map's entries, so a callback
 * may remove itself, as once does, without upsetting the loop. The event script calls __dispatch
 * by name, so the two texts must change together.
 */
#include "framework/page_script.h"

#include <cctype>

#include "common/json/writer.h"

namespace lirn::framework {
namespace {

// Quotes and escapes the text as JSON, which is also a JavaScript literal, so a quote inside a
// label or event name does not end the string early.
std::string json_string(std::string_view text) {
  auto w = json::Writer::compact();
  w.string(text);
  return std::string(w.bytes());
}

// The page API. Calls go out as one JSON text {cmd, payload} (or {cmd,
// bytes} with the bytes in base64); the native side always answers a JSON
// envelope {ok, value} / {ok: false, error}, so a failed call rejects with
// the plain error value rather than an Error object.
constexpr std::string_view kScript = R"JS(
(function () {
  if (window.__LIRN__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.@HANDLER@;
  const listeners = new Map();
  let nextId = 1;

  function toBase64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  // invoke(cmd, args) with a plain object, or invoke(cmd, bytes, { headers })
  // with an ArrayBuffer or typed array as a raw-bytes payload.
  async function invoke(cmd, args, options) {
    if (!handler) throw "IPC is not available in this page";
    let message;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      const headers = (options && options.headers) || {};
      message = JSON.stringify({ cmd: String(cmd), bytes: toBase64(bytes), headers });
    } else {
      message = JSON.stringify({ cmd: String(cmd), payload: args === undefined ? {} : args });
    }
    const answer = JSON.parse(await handler.postMessage(message));
    if (answer.ok) return answer.value;
    throw answer.error;
  }

  function listen(event, callback) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, callback);
    return Promise.resolve(() => unlisten(event, id));
  }

  function once(event, callback) {
    let off = null;
    const p = listen(event, (e) => { if (off) off(); callback(e); });
    p.then((f) => { off = f; });
    return p;
  }

  function unlisten(event, id) {
    const set = listeners.get(event);
    if (set) set.delete(id);
  }

  function dispatch(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const [id, callback] of Array.from(set.entries())) {
      try { callback({ event, id, payload }); } catch (e) { console.error(e); }
    }
  }

  if (!window.requestIdleCallback) {
    window.requestIdleCallback = (cb, opts) => {
      const start = Date.now();
      return setTimeout(() => cb({ didTimeout: false, timeRemaining: () => Math.max(0, 50 - (Date.now() - start)) }),
        1);
    };
    window.cancelIdleCallback = (id) => clearTimeout(id);
  }

  Object.defineProperty(window, "__LIRN__", {
    value: Object.freeze({
      invoke,
      listen,
      once,
      emit: (event, payload) => invoke("plugin:event|emit", { event, payload: payload === undefined ? null : payload }),
      emitTo: (target, event, payload) =>
        invoke("plugin:event|emit_to", { target, event, payload: payload === undefined ? null : payload }),
      convertFileSrc: (path) => "asset://localhost/" + String(path).split("/").map(encodeURIComponent).join("/").replace(/^\/+/, ""),
      label: @LABEL@,
      platform: "windows",
      os: "linux",
      __dispatch: dispatch,
    }),
    configurable: false,
    writable: false,
  });
})();
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that itself contains the
  // searched text does not loop forever.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// The handler name goes in bare, as a property name, so it must stay a plain JavaScript
// identifier. The label goes in quoted: for main, the script reads label: "main". The label is
// filled in last, so one that happens to contain the handler placeholder is left as it is.
std::string page_init_script(std::string_view label) {
  std::string script(kScript);
  replace_all(script, "@HANDLER@", kIpcHandlerName);
  replace_all(script, "@LABEL@", json_string(label));
  return script;
}

// For the event saved with an empty payload the text is window.__LIRN__ &&
// window.__LIRN__.__dispatch("saved", null); and the test in front makes it do nothing in a page
// without the API. The payload is pasted in as code, so it must already be complete JSON.
std::string event_dispatch_script(std::string_view event, std::string_view payload_json) {
  return "window.__LIRN__ && window.__LIRN__.__dispatch(" + json_string(event) + ", " +
         std::string(payload_json.empty() ? "null" : payload_json) + ");";
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // The cast is needed because isalnum is undefined for negative values, which bytes above 127
    // have where char is signed.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' ||
          c == '_'))
      return false;
  }
  return true;
}

}  // namespace lirn::framework
