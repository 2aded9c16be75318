// The browser page's header: history buttons, the document's name and path,
// its state, and the actions that reach beyond the page.
import { useEffect, useRef, useState } from "react";
import { bridgeClient } from "../documents";
import { CheckIcon, ChevronLeftIcon, ChevronRightIcon, MoonIcon, SunIcon } from "../shared/icons";
import { Tooltip } from "../shared/Tooltip";
import { useBrowserThemeStore } from "../stores/browserTheme";
import { showBanner } from "../stores/banner";
import { useBrowserNavigationStore } from "./navigation";

type DocumentState = "loading" | "ready" | "needs-attention" | "unavailable";

const CHIP: Record<DocumentState, string> = {
  loading: "Loading",
  ready: "Ready",
  "needs-attention": "Needs attention",
  unavailable: "Unavailable",
};

const COPIED_MS = 1_600;

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

async function openInLirn(token: string | null): Promise<void> {
  if (!token) {
    showBanner("Open in Lirn unavailable", "This page has no document token", { tone: "error" });
    return;
  }
  try {
    await bridgeClient.openInApp(token);
    showBanner("Opening in Lirn");
  } catch (error) {
    showBanner("Couldn't open in Lirn", errorText(error), { tone: "error" });
  }
}

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    showBanner("Copied file path");
    return true;
  } catch (error) {
    showBanner("Copy unavailable", errorText(error), { tone: "error" });
    return false;
  }
}

export interface HeaderProps {
  token: string | null;
  state: DocumentState;
  displayName?: string;
  displayPath?: string;
}

export function Header({ token, state, displayName, displayPath }: HeaderProps) {
  const canGoBack = useBrowserNavigationStore((s) => s.canGoBack);
  const canGoForward = useBrowserNavigationStore((s) => s.canGoForward);
  const theme = useBrowserThemeStore((s) => s.themeMode);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const copyPath = async () => {
    const text = displayPath || displayName;
    if (!text || !(await copyText(text))) return;
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  const themeLabel = theme === "dark" ? "Switch to light theme" : "Switch to dark theme";

  return (
    <header className="browser-document-status" data-state={state}>
      <div className="browser-document-status__nav">
        <Tooltip label="Back">
          <button
            type="button"
            className="lirn-icon-button"
            aria-label="Go to previous document"
            disabled={!canGoBack}
            onClick={() => history.back()}
          >
            <ChevronLeftIcon size={16} />
          </button>
        </Tooltip>
        <Tooltip label="Forward">
          <button
            type="button"
            className="lirn-icon-button"
            aria-label="Go to next document"
            disabled={!canGoForward}
            onClick={() => history.forward()}
          >
            <ChevronRightIcon size={16} />
          </button>
        </Tooltip>
      </div>
      <div className="browser-document-status__brand">
        <div className="lirn-brand-bar" />
        <div className="lirn-wordmark">lirn</div>
      </div>
      <div className="browser-document-status__doc">
        {displayName ? (
          <span className="browser-document-status__name" title={displayName}>
            {displayName}
          </span>
        ) : null}
        {displayPath ? (
          <Tooltip label="Click to copy">
            <button
              type="button"
              className="browser-document-status__path"
              aria-label={`Copy file path: ${displayPath}`}
              onClick={() => void copyPath()}
            >
              {displayPath}
            </button>
          </Tooltip>
        ) : null}
      </div>
      <span className="browser-document-status__chip" data-state={state} role="status">
        {CHIP[state]}
      </span>
      <div className="browser-document-status__actions">
        <Tooltip label={copied ? "Copied" : "Copy file path"}>
          <button
            type="button"
            className="lirn-button"
            aria-label={copied ? "Copied" : "Copy file path"}
            onClick={() => void copyPath()}
          >
            {copied ? <CheckIcon size={14} /> : null}
            {copied ? "Copied" : "Copy file path"}
          </button>
        </Tooltip>
        <button type="button" className="lirn-button lirn-button--primary" onClick={() => void openInLirn(token)}>
          Open in Lirn
        </button>
        <Tooltip label={themeLabel}>
          <button
            type="button"
            className="lirn-icon-button"
            aria-label={themeLabel}
            onClick={() => useBrowserThemeStore.getState().toggleThemeMode(location.pathname)}
          >
            {theme === "dark" ? <SunIcon size={16} /> : <MoonIcon size={16} />}
          </button>
        </Tooltip>
      </div>
    </header>
  );
}
