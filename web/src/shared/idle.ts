// WebKit has no requestIdleCallback; a timer stands in (never an animation
// frame, which a hidden window does not run).
export function installIdlePolyfill(target: Window = window): void {
  const w = target as Window & { requestIdleCallback?: unknown; cancelIdleCallback?: unknown };
  if (typeof w.requestIdleCallback === "function") return;
  w.requestIdleCallback = ((cb: IdleRequestCallback, options?: IdleRequestOptions) => {
    const start = Date.now();
    return target.setTimeout(
      () => cb({ didTimeout: false, timeRemaining: () => Math.max(0, 50 - (Date.now() - start)) }),
      Math.min(options?.timeout ?? 1, 1),
    );
  }) as typeof window.requestIdleCallback;
  w.cancelIdleCallback = ((id: number) => target.clearTimeout(id)) as typeof window.cancelIdleCallback;
}
