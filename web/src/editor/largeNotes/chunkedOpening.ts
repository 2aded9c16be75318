// Opens a long note with its first chunk and fills in the rest in the
// background, under the save engine's apply state so nothing saves a
// partial document.
import type { Ctx } from "@milkdown/kit/ctx";
import { Fragment, type Node } from "@milkdown/kit/prose/model";
import type { EditorView } from "@milkdown/kit/prose/view";
import { beginApply, endApply, useExternalChangeStore } from "../../documents";
import { logWarn } from "../../shared/log";
import type { IncompleteDocument } from "../markdownSyncPlugin";
import { readChunk, seedPart, type ChunkReading } from "./chunkReading";

export const HYDRATION_META = "lirn-hydration";
const STEP_MS = 8;
const WAIT_MS = 150;
const INPUT_QUIET_MS = 400;
const MAX_DEFER_MS = 1_500;
const MIN_BATCH = 200;
// Inserts grow with the document (each redraws its top level) but stay short
// enough not to hold the page.
const MAX_BATCH = 1_000;

export interface ChunkedOpeningOptions {
  view: EditorView;
  ctx: Ctx;
  filePath: string;
  // The chunk the editor opened with, and the ones that follow it.
  firstChunk: string;
  restChunks: string[];
  shell: HTMLElement;
  // The pane whose data-active and data-scrolling pause the work.
  pane: () => HTMLElement | null;
  onDone?: () => void;
}

export class ChunkedOpening implements IncompleteDocument {
  private next = 0;
  private inserted = 0;
  private waiting: Node[] = [];
  private waitingChunks = 0;
  private firstDeferral: number | null = null;
  private lastInput = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  // Steps follow each other as tasks, not animation frames: the browser
  // handles input and draws a due frame between two, and a step never waits
  // for the next frame (nor stops in a hidden window, which has none).
  private channel: MessageChannel | null = null;
  private queued = false;
  private finished = false;
  private readonly total: number;
  // Where the next chunk starts in the body, and what was read so far for
  // the block map (null once a chunk failed to read).
  private offset: number;
  private seed: ChunkReading | null = { blocks: [], slices: [] };

  constructor(private readonly o: ChunkedOpeningOptions) {
    this.total = o.restChunks.length + 1;
    this.offset = o.firstChunk.length;
    beginApply(o.filePath);
    this.publish();
    o.view.dom.addEventListener("keydown", this.onInput, true);
    o.view.dom.addEventListener("pointerdown", this.onInput, true);
    this.schedule(0);
  }

  get done(): boolean {
    return this.finished;
  }

  private onInput = () => {
    this.lastInput = Date.now();
  };

  private publish(): void {
    this.o.shell.dataset.hydratedFraction = ((this.inserted + 1) / this.total).toFixed(3);
  }

  private run = () => {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.queued = false;
    this.tick();
  };

  private schedule(delay: number): void {
    if (this.finished) return;
    if (delay > 0) {
      this.timer = setTimeout(this.run, delay);
      return;
    }
    if (typeof MessageChannel !== "function") {
      this.timer = setTimeout(this.run, 0);
      return;
    }
    if (!this.channel) {
      this.channel = new MessageChannel();
      this.channel.port1.onmessage = () => {
        if (this.queued && !this.finished) this.run();
      };
      // Outside a browser (the tests) a port would keep the process alive.
      (this.channel.port1 as { unref?: () => void }).unref?.();
    }
    this.queued = true;
    this.channel.port2.postMessage(null);
  }

  private paused(): boolean {
    const pane = this.o.pane();
    if (!pane) return false;
    return pane.dataset.active !== "true" || pane.dataset.scrolling === "true";
  }

  private parseChunk(chunk: string): Node[] {
    const offset = this.offset;
    this.offset += chunk.length;
    try {
      const reading = readChunk(this.o.ctx, chunk, offset);
      if (this.seed) {
        const part = seedPart(reading);
        this.seed.blocks.push(...part.blocks);
        this.seed.slices.push(...part.slices);
      }
      return reading.blocks;
    } catch (error) {
      logWarn("hydration chunk parse failed, skipping chunk", error);
      this.seed = null;
      return [];
    }
  }

  // Once done: every chunk's blocks and source ranges, the first chunk's
  // included, so the block map needs no second reading of the whole body.
  readings(): ChunkReading | null {
    if (!this.finished || !this.seed || this.next < this.o.restChunks.length) return null;
    const rest = this.seed;
    this.seed = null;
    try {
      const first = seedPart(readChunk(this.o.ctx, this.o.firstChunk, 0));
      return { blocks: [...first.blocks, ...rest.blocks], slices: [...first.slices, ...rest.slices] };
    } catch (error) {
      logWarn("first chunk read failed", error);
      return null;
    }
  }

  private tick(): void {
    if (this.finished) return;
    if (this.paused()) return this.schedule(WAIT_MS);
    const until = performance.now() + STEP_MS;
    while (this.next < this.o.restChunks.length && performance.now() < until) {
      this.waiting.push(...this.parseChunk(this.o.restChunks[this.next]!));
      this.waitingChunks++;
      this.next++;
    }
    const all = this.next >= this.o.restChunks.length;
    const batch = Math.min(MAX_BATCH, Math.max(MIN_BATCH, this.o.view.state.doc.childCount));
    if (all || this.waiting.length >= batch) {
      const now = Date.now();
      const typing = now - this.lastInput < INPUT_QUIET_MS;
      if (typing && (this.firstDeferral === null || now - this.firstDeferral < MAX_DEFER_MS)) {
        this.firstDeferral ??= now;
        return this.schedule(INPUT_QUIET_MS - (now - this.lastInput));
      }
      this.firstDeferral = null;
      this.insertWaiting();
      if (all) return this.finish();
      // After an insert the next step waits behind the page's timers, which
      // a run of message tasks would otherwise hold back.
      return this.schedule(1);
    }
    this.schedule(0);
  }

  private insertWaiting(): void {
    if (this.waiting.length === 0 && this.waitingChunks === 0) return;
    const { view } = this.o;
    const doc = view.state.doc;
    const last = doc.lastChild;
    const at =
      last && last.type.name === "paragraph" && last.content.size === 0
        ? doc.content.size - last.nodeSize
        : doc.content.size;
    if (this.waiting.length > 0) {
      const tr = view.state.tr.insert(at, Fragment.fromArray(this.waiting));
      tr.setMeta("addToHistory", false).setMeta(HYDRATION_META, true);
      view.dispatch(tr);
    }
    this.inserted += this.waitingChunks;
    this.waiting = [];
    this.waitingChunks = 0;
    this.publish();
  }

  private finish(): void {
    if (this.finished) return;
    this.finished = true;
    this.cleanup();
    endApply(this.o.filePath);
    // A version that arrived meanwhile applies to the complete document.
    const store = useExternalChangeStore.getState();
    const pending = store.takeExternal(this.o.filePath);
    if (pending) store.publishExternalChange(this.o.filePath, pending, store.changedFiles[this.o.filePath] ?? []);
    this.o.onDone?.();
  }

  private cleanup(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.queued = false;
    this.channel?.port1.close();
    this.channel = null;
    delete this.o.shell.dataset.hydratedFraction;
    this.o.view.dom.removeEventListener("keydown", this.onInput, true);
    this.o.view.dom.removeEventListener("pointerdown", this.onInput, true);
  }

  // Loads everything at once (before an emit the user asked for).
  finishNow(): void {
    if (this.finished) return;
    while (this.next < this.o.restChunks.length) {
      this.waiting.push(...this.parseChunk(this.o.restChunks[this.next]!));
      this.waitingChunks++;
      this.next++;
    }
    this.insertWaiting();
    this.finish();
  }

  // The editor goes away: always leave the apply state.
  stop(): void {
    if (this.finished) return;
    this.finished = true;
    this.cleanup();
    endApply(this.o.filePath);
  }
}

// Closing the editor while it loads: with user edits the rest is loaded so
// the final save holds the whole note; without, loading just stops. Either
// way the apply state ends, so later saves of the file are not held.
export function settleOpeningOnClose(opening: ChunkedOpening | null, userEdited: boolean): void {
  if (!opening || opening.done) return;
  if (userEdited) opening.finishNow();
  else opening.stop();
}
