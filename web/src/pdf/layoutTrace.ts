// Step times of one layout, kept when the native side traces the export
// (LIRN_PDF_TRACE) and handed back with the page count for its log.
export interface LayoutTrace {
  mark(step: string): void;
  // "step ms, step ms, ..." or null when not tracing.
  text(): string | null;
}

export const NO_TRACE: LayoutTrace = { mark: () => {}, text: () => null };

// Times from `start` (a performance.now() reading).
export function layoutTrace(on: boolean | undefined, start = performance.now()): LayoutTrace {
  if (!on) return NO_TRACE;
  const steps: string[] = [];
  return {
    mark: (step) => void steps.push(`${step} ${(performance.now() - start).toFixed(1)}`),
    text: () => steps.join(", "),
  };
}
