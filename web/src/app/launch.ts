// The start-up reveal report and the launch coordinator.
import type { QueryCache } from "@tanstack/react-query";
import { invoke, isDesktopHost } from "../host/native";
import { fileKindOf } from "../shared/fileKinds";
import { launchHooks } from "../shared/hooks";
import { logWarn, warnOnFailure } from "../shared/log";
import { nativeAppearanceBeforeReveal } from "../stores/theme";

export type SurfaceState = "ready" | "recovery";

declare global {
  interface Window {
    __LIRN_BOOT__?: { disarm(): void };
  }
}

export function disarmBootWatchdog(): void {
  window.__LIRN_BOOT__?.disarm();
}

let reportedState: SurfaceState | null = null;

const waitMs = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Once per page; the first state wins. Always resolves.
export async function reportStartupSurface(state: SurfaceState): Promise<void> {
  disarmBootWatchdog();
  if (reportedState !== null) return;
  reportedState = state;
  if (!isDesktopHost()) return;
  try {
    await Promise.race([
      nativeAppearanceBeforeReveal().catch(warnOnFailure("native appearance before reveal")),
      waitMs(300),
    ]);
  } catch {
    // the wait's errors change nothing
  }
  try {
    await invoke("startup_surface_committed", { state });
  } catch (error) {
    logWarn("startup reveal report failed:", error);
  }
  reportFirstFrame();
}

// The first frame drawn once the window shows (the task after its animation
// frame), with what it shows: a line of the start-up trace, which times the
// start by the page's paint.
function reportFirstFrame(): void {
  requestAnimationFrame(() =>
    setTimeout(() => {
      const tabs = document.querySelectorAll('[role="tab"]').length;
      invoke("startup_page_painted", { surface: `${location.pathname} tabs=${tabs}` }).catch(
        warnOnFailure("first frame report"),
      );
    }, 0),
  );
}

// Launch state, one per page.
interface LaunchState {
  ready: boolean;
  revealed: boolean;
  covered: boolean;
}

let launch: LaunchState = { ready: false, revealed: false, covered: false };
const launchListeners = new Set<() => void>();

function setLaunch(patch: Partial<LaunchState>) {
  launch = { ...launch, ...patch };
  launchListeners.forEach((l) => l());
}

export const getLaunchState = () => launch;
export function subscribeLaunch(listener: () => void): () => void {
  launchListeners.add(listener);
  return () => launchListeners.delete(listener);
}

const editorReady = new Set<string>();
const editorListeners = new Set<() => void>();

export function markEditorSurfaceReady(path: string): void {
  editorReady.add(path);
  editorListeners.forEach((l) => l());
}
launchHooks.editorDrawn = markEditorSurfaceReady;

export interface LaunchInputs {
  pathname: string;
  workspacePath: string;
  activeFile: () => string | undefined;
  queryCache: Pick<QueryCache, "find" | "subscribe">;
}

const settled = (cache: LaunchInputs["queryCache"], key: readonly unknown[]) => {
  const q = cache.find({ queryKey: key, exact: true });
  return q !== undefined && (q.state.status === "success" || q.state.status === "error");
};

function isSurfaceDrawn(inputs: LaunchInputs): boolean {
  const { pathname, workspacePath, queryCache } = inputs;
  if (!pathname.startsWith("/workspace") && !pathname.startsWith("/documents")) return true;
  if (pathname.startsWith("/workspace") && workspacePath && !settled(queryCache, ["directory", workspacePath]))
    return false;
  const file = inputs.activeFile();
  if (!file) return true;
  const q = queryCache.find({ queryKey: ["file", file], exact: true });
  if (!q) return false;
  if (q.state.status === "error") return true;
  if (q.state.status !== "success") return false;
  const kind = fileKindOf(file)?.kind;
  if (kind === "markdown" || kind === "text") return editorReady.has(file);
  return true;
}

let coordinatorStarted = false;

// The window is shown after this, under the start-up cover when the first
// view is not drawn yet: a start that shows nothing for long looks hung.
const REVEAL_AFTER_MS = 500;
// A first view that never reports itself drawn is taken as ready after
// this, so the start-up cover always goes.
const READY_AT_MOST_MS = 4000;

// Runs once per page.
export function startLaunchCoordinator(inputs: LaunchInputs): void {
  if (coordinatorStarted) return;
  coordinatorStarted = true;
  let done = false;
  let unsubscribeCache = () => {};
  let forceTimer: ReturnType<typeof setTimeout> | null = null;
  let revealTimer: ReturnType<typeof setTimeout> | null = null;
  let reportStarted = false;

  const report = () => {
    if (reportStarted) return;
    reportStarted = true;
    if (revealTimer) clearTimeout(revealTimer);
    void reportStartupSurface("ready").then(() => setLaunch({ revealed: true, covered: !launch.ready }));
  };
  const becomeReady = () => {
    if (done) return;
    done = true;
    unsubscribeCache();
    editorListeners.delete(check);
    if (forceTimer) clearTimeout(forceTimer);
    setLaunch({ ready: true });
    report();
  };
  function check() {
    if (!done && isSurfaceDrawn(inputs)) becomeReady();
  }
  revealTimer = setTimeout(report, REVEAL_AFTER_MS);
  forceTimer = setTimeout(becomeReady, READY_AT_MOST_MS);
  unsubscribeCache = inputs.queryCache.subscribe(() => check());
  editorListeners.add(check);
  check();
}

// For tests: a fresh page.
export function resetLaunchForTests(): void {
  reportedState = null;
  coordinatorStarted = false;
  launch = { ready: false, revealed: false, covered: false };
  editorReady.clear();
  editorListeners.clear();
}
