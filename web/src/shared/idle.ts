// Work put off until the page is idle, and run no later than `timeoutMs`.
// Where the engine has no idle callback (WebKit, the tests) the time-out is
// the wait: a timer, never an animation frame, which a hidden window does
// not run.
export function whenIdle(run: () => void, timeoutMs: number): () => void {
  const w = globalThis as {
    requestIdleCallback?: typeof requestIdleCallback;
    cancelIdleCallback?: typeof cancelIdleCallback;
  };
  if (typeof w.requestIdleCallback === "function") {
    const id = w.requestIdleCallback(() => run(), { timeout: timeoutMs });
    return () => w.cancelIdleCallback?.(id);
  }
  const id = setTimeout(run, timeoutMs);
  return () => clearTimeout(id);
}
