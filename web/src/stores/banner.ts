// The one visible banner.
import { create } from "zustand";

type BannerTone = "done" | "progress" | "error";
export type DismissReason = "timeout" | "swipe" | "programmatic";

interface BannerAction {
  label: string;
  primary?: boolean;
  run(): void;
}

export interface BannerOptions {
  tone?: BannerTone;
  onActivate?: () => void;
  actions?: BannerAction[];
}

export interface Banner extends BannerOptions {
  id: number;
  primary: string;
  secondary?: string;
  tone: BannerTone;
  visible: boolean;
  dismissing: boolean;
  dismissReason?: DismissReason;
}

const DONE_MS = 2200;
const REMOVE_MS = 170;

export const useBannerStore = create<{ banner: Banner | null }>()(() => ({ banner: null }));

let nextId = 1;
let dismissTimer: ReturnType<typeof setTimeout> | null = null;
let removeTimer: ReturnType<typeof setTimeout> | null = null;

function clearTimers() {
  if (dismissTimer) clearTimeout(dismissTimer);
  if (removeTimer) clearTimeout(removeTimer);
  dismissTimer = removeTimer = null;
}

export function startDismissTimer(ms = DONE_MS): void {
  if (dismissTimer) clearTimeout(dismissTimer);
  dismissTimer = setTimeout(() => dismissBanner("timeout"), ms);
}

export function pauseDismissTimer(): void {
  if (dismissTimer) clearTimeout(dismissTimer);
  dismissTimer = null;
}

export function showBanner(primary: string, secondary?: string, options: BannerOptions = {}): number {
  clearTimers();
  const banner: Banner = {
    ...options,
    id: nextId++,
    primary,
    tone: options.tone ?? "done",
    visible: true,
    dismissing: false,
  };
  if (secondary !== undefined) banner.secondary = secondary;
  useBannerStore.setState({ banner });
  if (banner.tone === "done") startDismissTimer();
  return banner.id;
}

export function updateBanner(id: number, primary: string, secondary?: string, options: BannerOptions = {}): number {
  const current = useBannerStore.getState().banner;
  if (!current || current.id !== id || current.dismissing) return showBanner(primary, secondary, options);
  const next: Banner = { ...current, ...options, primary, tone: options.tone ?? "done" };
  if (secondary === undefined) delete next.secondary;
  else next.secondary = secondary;
  useBannerStore.setState({ banner: next });
  if (next.tone === "done") startDismissTimer();
  else pauseDismissTimer();
  return id;
}

export function dismissBanner(reason: DismissReason = "programmatic"): void {
  const current = useBannerStore.getState().banner;
  if (!current || current.dismissing) return;
  clearTimers();
  useBannerStore.setState({ banner: { ...current, dismissing: true, dismissReason: reason } });
  removeTimer = setTimeout(() => {
    if (useBannerStore.getState().banner?.id === current.id) useBannerStore.setState({ banner: null });
  }, REMOVE_MS);
}
