// One shared subscription to the window's maximised and focused flags.
import { currentWindow } from "../host/window";
import { warnOnFailure } from "../shared/log";

interface WindowFlags {
  maximized: boolean;
  focused: boolean;
}

let flags: WindowFlags = { maximized: false, focused: true };
const listeners = new Set<() => void>();
let stop: (() => void) | null = null;
let readSeq = 0;

function update(patch: Partial<WindowFlags>) {
  const next = { ...flags, ...patch };
  if (next.maximized === flags.maximized && next.focused === flags.focused) return;
  flags = next;
  listeners.forEach((l) => l());
}

function readMaximized() {
  const seq = ++readSeq;
  currentWindow
    .isMaximized()
    .then((maximized) => {
      if (seq === readSeq) update({ maximized });
    })
    .catch(warnOnFailure("reading the window's maximized state"));
}

function start() {
  readMaximized();
  currentWindow
    .isFocused()
    .then((focused) => update({ focused }))
    .catch(warnOnFailure("reading the window's focus"));
  const offResize = currentWindow.onResized(readMaximized);
  const offFocus = currentWindow.onFocusChanged((focused) => update({ focused }));
  // The page's own events too: a maximised window changes the viewport, and
  // the web view's focus follows the window's.
  const onFocus = () => update({ focused: true });
  const onBlur = () => update({ focused: false });
  window.addEventListener("resize", readMaximized);
  window.addEventListener("focus", onFocus);
  window.addEventListener("blur", onBlur);
  stop = () => {
    offResize();
    offFocus();
    window.removeEventListener("resize", readMaximized);
    window.removeEventListener("focus", onFocus);
    window.removeEventListener("blur", onBlur);
  };
}

export function subscribeWindowFlags(listener: () => void): () => void {
  if (listeners.size === 0) start();
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && stop) {
      stop();
      stop = null;
    }
  };
}

export const getWindowFlags = () => flags;
