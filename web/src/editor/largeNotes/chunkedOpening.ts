// Opens a long note with its first chunk and fills in the rest in the
// background, under the save engine's apply state so nothing saves a
// partial document. A chunk that cannot be read stops the opening for good:
// the document then lacks it, and is never complete.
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
  // A chunk could not be read (the opening has stopped and left the apply
  // state); `partial` says which part of the body the document holds.
  onUnreadable?: (error: unknown, partial: PartialBody) => void;
}

// The body as far as the document holds it (`read`, with its blocks and
// source ranges as first read, for a block map) and the rest, never read
// into the document.
export interface PartialBody {
  read: string;
  reading(): ChunkReading | null;
  rest: string;
}

export class ChunkedOpening implements IncompleteDocument {
  private next = 0;
  private inserted = 0;
  private waiting: Node[] = [];
  private waitingChunks = 0;
  private waitingSeed: ChunkReading = { blocks: [], slices: [] };
  private waitingEnd: number;
  private firstDeferral: number | null = null;
  private lastInput = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  // Steps follow each other as tasks, not animation frames: the browser
  // handles input and draws a due frame between two, and a step never waits
  // for the next frame (nor stops in a hidden window, which has none).
  private channel: MessageChannel | null = null;
  private queued = false;
  private finished = false;
  private failure: { error: unknown } | null = null;
  private readonly total: number;
  // Where the next chunk starts in the body; where the text the document
  // holds ends, and the block map's reading of the chunks inserted so far.
  private offset: number;
  private insertedEnd: number;
  private seed: ChunkReading = { blocks: [], slices: [] };

  constructor(private readonly o: ChunkedOpeningOptions) {
    this.total = o.restChunks.length + 1;
    this.offset = o.firstChunk.length;
    this.insertedEnd = this.offset;
    this.waitingEnd = this.offset;
    beginApply(o.filePath);
    this.publish();
    o.view.dom.addEventListener("keydown", this.onInput, true);
    o.view.dom.addEventListener("pointerdown", this.onInput, true);
    this.schedule(0);
  }

  // The document is complete (or the editor went away while it loaded).
  get done(): boolean {
    return this.finished && !this.failure;
  }

  get failed(): boolean {
    return this.failure !== null;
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

  // Reads the next chunk into the waiting blocks; false when it could not be
  // read, which stops the opening.
  private readNext(): boolean {
    const chunk = this.o.restChunks[this.next]!;
    let reading: ChunkReading;
    try {
      reading = readChunk(this.o.ctx, chunk, this.offset);
    } catch (error) {
      logWarn("hydration chunk parse failed, keeping the rest of the note unread", error);
      this.fail(error);
      return false;
    }
    this.offset += chunk.length;
    this.waitingEnd = this.offset;
    this.next++;
    this.waiting.push(...reading.blocks);
    this.waitingChunks++;
    const part = seedPart(reading);
    this.waitingSeed.blocks.push(...part.blocks);
    this.waitingSeed.slices.push(...part.slices);
    return true;
  }

  // The first chunk read again and the inserted chunks' readings: every
  // block the document was built from, with its source range.
  private readingSoFar(): ChunkReading | null {
    try {
      const first = seedPart(readChunk(this.o.ctx, this.o.firstChunk, 0));
      return { blocks: [...first.blocks, ...this.seed.blocks], slices: [...first.slices, ...this.seed.slices] };
    } catch (error) {
      logWarn("first chunk read failed", error);
      return null;
    }
  }

  // Once done: every chunk's blocks and source ranges, the first chunk's
  // included, so the block map needs no second reading of the whole body.
  readings(): ChunkReading | null {
    if (!this.done || this.next < this.o.restChunks.length) return null;
    return this.readingSoFar();
  }

  private tick(): void {
    if (this.finished) return;
    if (this.paused()) return this.schedule(WAIT_MS);
    const until = performance.now() + STEP_MS;
    while (this.next < this.o.restChunks.length && performance.now() < until) if (!this.readNext()) return;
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
      if (!this.insertWaiting()) return;
      if (all) return this.finish();
      // After an insert the next step waits behind the page's timers, which
      // a run of message tasks would otherwise hold back.
      return this.schedule(1);
    }
    this.schedule(0);
  }

  // False when the blocks could not go in, which stops the opening.
  private insertWaiting(): boolean {
    if (this.waiting.length === 0 && this.waitingChunks === 0) return true;
    const { view } = this.o;
    const doc = view.state.doc;
    const last = doc.lastChild;
    const at =
      last && last.type.name === "paragraph" && last.content.size === 0
        ? doc.content.size - last.nodeSize
        : doc.content.size;
    if (this.waiting.length > 0) {
      try {
        const tr = view.state.tr.insert(at, Fragment.fromArray(this.waiting));
        tr.setMeta("addToHistory", false).setMeta(HYDRATION_META, true);
        view.dispatch(tr);
      } catch (error) {
        logWarn("hydration insert failed, keeping the rest of the note unread", error);
        // A view that failed while drawing holds the blocks all the same.
        if (view.state.doc !== doc) this.tookWaiting();
        this.fail(error);
        return false;
      }
    }
    this.tookWaiting();
    this.publish();
    return true;
  }

  // The waiting blocks are in the document.
  private tookWaiting(): void {
    this.inserted += this.waitingChunks;
    this.insertedEnd = this.waitingEnd;
    this.seed.blocks.push(...this.waitingSeed.blocks);
    this.seed.slices.push(...this.waitingSeed.slices);
    this.waitingSeed = { blocks: [], slices: [] };
    this.waiting = [];
    this.waitingChunks = 0;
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

  // Nothing more is read or inserted; the save engine is released, and the
  // editor is told what its document holds of the body.
  private fail(error: unknown): void {
    if (this.finished) return;
    this.finished = true;
    this.failure = { error };
    this.cleanup();
    endApply(this.o.filePath);
    this.o.onUnreadable?.(error, this.held());
  }

  // What the document holds of the body so far, and the rest.
  held(): PartialBody {
    const body = this.o.firstChunk + this.o.restChunks.join("");
    const end = this.insertedEnd;
    return { read: body.slice(0, end), reading: () => this.readingSoFar(), rest: body.slice(end) };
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
    while (this.next < this.o.restChunks.length) if (!this.readNext()) return;
    if (this.insertWaiting()) this.finish();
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
