import { useSyncExternalStore, type MouseEvent } from "react";
import { currentWindow } from "../host/window";
import { isDesktopHost, isWindowsChrome } from "../host/native";
import { getWindowFlags, subscribeWindowFlags } from "./windowFlags";
import "./windowControls.css";
import { warnOnFailure } from "../shared/log";

const keepFocus = (e: MouseEvent) => e.preventDefault();

export function WindowControls() {
  const flags = useSyncExternalStore(subscribeWindowFlags, getWindowFlags);
  if (!isDesktopHost() || !isWindowsChrome()) return null;
  return (
    <div className="lirn-window-controls" data-focused={flags.focused ? "true" : "false"}>
      <button
        type="button"
        tabIndex={-1}
        aria-label="Minimize"
        onMouseDown={keepFocus}
        onClick={() => void currentWindow.minimize().catch(warnOnFailure("minimize"))}
      >
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
          <path d="M0 5h10" stroke="currentColor" />
        </svg>
      </button>
      <button
        type="button"
        id="lirn-window-maximize"
        tabIndex={-1}
        aria-label={flags.maximized ? "Restore" : "Maximize"}
        onMouseDown={keepFocus}
        onClick={() => void currentWindow.toggleMaximize().catch(warnOnFailure("maximize"))}
      >
        {flags.maximized ? (
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" fill="none" stroke="currentColor">
            <rect x="0.5" y="2.5" width="7" height="7" />
            <path d="M2.5 2.5V0.5h7v7h-2" />
          </svg>
        ) : (
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" fill="none" stroke="currentColor">
            <rect x="0.5" y="0.5" width="9" height="9" />
          </svg>
        )}
      </button>
      <button
        type="button"
        className="lirn-window-controls__close"
        tabIndex={-1}
        aria-label="Close"
        onMouseDown={keepFocus}
        onClick={() => void currentWindow.close().catch(warnOnFailure("close window"))}
      >
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
          <path d="M0 0l10 10M10 0L0 10" stroke="currentColor" />
        </svg>
      </button>
    </div>
  );
}
