// The reading position shown by the scroll progress bar.

export interface Block {
  top: number;
  bottom: number;
}

export interface ProgressInput {
  scrollTop: number;
  clientHeight: number;
  scrollHeight: number;
  hydratedFraction?: string | null;
  storedPercent?: number;
  // Blocks of a long note, in content coordinates and document order.
  blocks?: readonly Block[];
}

function loadedFraction(attr: string | null | undefined): number {
  const n = attr == null ? NaN : Number(attr);
  if (!Number.isFinite(n) || n < 0) return 1;
  return Math.min(1, n);
}

// The first block whose bottom reaches the viewport's bottom.
export function firstBlockReaching(blocks: readonly Block[], y: number): number {
  let lo = 0;
  let hi = blocks.length - 1;
  let found = blocks.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid]!.bottom >= y) {
      found = mid;
      hi = mid - 1;
    } else lo = mid + 1;
  }
  return found;
}

function scrollFraction(input: ProgressInput): number {
  const { scrollTop, clientHeight, scrollHeight, blocks } = input;
  if (scrollTop <= 2) return 0;
  if (scrollTop + clientHeight >= scrollHeight - 2) return 100;
  if (blocks && blocks.length > 0) {
    const bottom = scrollTop + clientHeight;
    const i = firstBlockReaching(blocks, bottom);
    const b = blocks[i]!;
    const visible = b.bottom > b.top ? Math.min(1, Math.max(0, (bottom - b.top) / (b.bottom - b.top))) : 1;
    return ((i + visible) / blocks.length) * 100;
  }
  const range = scrollHeight - clientHeight;
  return range > 0 ? (scrollTop / range) * 100 : 0;
}

export function scrollProgress(input: ProgressInput): { loaded: number; progress: number; fullyLoaded: boolean } {
  const loaded = loadedFraction(input.hydratedFraction);
  const loadedShown = Math.round(loaded * 1000) / 10; // one decimal of a percent
  if (loaded < 1 && input.storedPercent !== undefined)
    return { loaded: loadedShown, progress: input.storedPercent, fullyLoaded: false };
  let progress = Math.min(100, Math.max(0, scrollFraction(input) * loaded));
  if (input.scrollTop > 8) progress = Math.max(progress, 1.5);
  return { loaded: loadedShown, progress, fullyLoaded: loaded >= 1 };
}
