// Turns edits into save requests. The plugin keeps a block map of the note
// body, so each emitted body rewrites only the blocks the user changed.
import type { Ctx } from "@milkdown/kit/ctx";
import type { Node } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type Transaction } from "@milkdown/kit/prose/state";
import { ReplaceAroundStep, ReplaceStep } from "@milkdown/kit/prose/transform";
import type { EditorView } from "@milkdown/kit/prose/view";
import { isApplying, registerPendingEdits } from "../documents";
import { logWarn } from "../shared/log";
import { whenIdle } from "../shared/idle";
import { QuietTimer } from "../shared/quietTimer";
import {
  buildMap,
  LARGE_BODY,
  parseBlocks,
  serializeThroughMap,
  syntaxBlocks,
  type BlockMap,
  type SaveKind,
  type Slice,
} from "./markdown/blockMap";
import { splitIntoChunks } from "./markdown/chunkSplitter";
import { serializeWhole } from "./markdown/serialize";
import { countText, type TextCounts } from "./counting";

export const SOURCE_RESET = "lirn-source-reset";
const markdownSyncKey = new PluginKey<SyncPluginState>("lirn-markdown-sync");

const EMIT_DELAY_MS = 200;
const LONG_EMIT_DELAY_MS = 900;
const CHUNKED_SEED_BODY = 500_000;
// The block map is built once the opening has settled, and this long after
// it at the latest; an edit before then builds it at once.
const SEED_IDLE_MS = 200;
const STEP_MS = 8;
const APPLY_WAIT_MS = 150;
const STATS_WINDOW = 32;

type ResetMeta = string | { body: string };

interface SyncPluginState {
  userEdits: number;
  reset: { body: string; trusted: boolean; seq: number } | null;
}

export interface MarkdownSyncOptions {
  ctx: Ctx | null;
  filePath: string;
  onMarkdown: (body: string) => void;
  // Typing deltas of the counts, counted when they are shown.
  onStats?: (delta: () => TextCounts) => void;
  sourceBody?: string;
  // Writer for editors without Markdown (the plain-text editor).
  serialize?: (doc: Node) => string;
}

// Lets the chunked opening say that the document is not complete yet.
export interface IncompleteDocument {
  readonly done: boolean;
  finishNow(): void;
}

const isUserEdit = (tr: Transaction) =>
  tr.docChanged &&
  tr.getMeta("addToHistory") !== false &&
  tr.getMeta(SOURCE_RESET) === undefined &&
  !tr.getMeta("lirn-settled");

export class MarkdownSync {
  map: BlockMap | null = null;
  readonly earlier = new WeakMap<Node, string>();
  seeded = false;
  lastEmitted: string | null = null;
  lastSave: SaveKind | null = null;
  userEdited = false;
  private loading: IncompleteDocument | null = null;

  // Set while the chunked opening still fills the document in.
  get incomplete(): IncompleteDocument | null {
    if (this.loading?.done) this.loading = null;
    return this.loading;
  }

  set incomplete(value: IncompleteDocument | null) {
    this.loading = value;
  }
  private seenEdits = 0;
  private resetSeq = 0;
  private readonly debounce = new QuietTimer(() => this.fire());
  private cancelSeed: (() => void) | null = null;
  private chunkedSeedRunning = false;
  private source: { body: string; trusted: boolean } | null;
  private unregister: () => void;
  private destroyed = false;

  constructor(
    private view: EditorView,
    private readonly options: MarkdownSyncOptions,
  ) {
    this.source = options.sourceBody !== undefined ? { body: options.sourceBody, trusted: true } : null;
    this.unregister = registerPendingEdits(options.filePath, () => this.flushRequest());
    this.scheduleSeed();
  }

  private get path() {
    return this.options.filePath;
  }

  update(view: EditorView, prevDoc: Node): void {
    this.view = view;
    const ps = markdownSyncKey.getState(view.state);
    if (ps?.reset && ps.reset.seq !== this.resetSeq) {
      this.resetSeq = ps.reset.seq;
      this.takeReset(ps.reset.body, ps.reset.trusted);
    }
    if (ps && ps.userEdits !== this.seenEdits) {
      this.seenEdits = ps.userEdits;
      this.userEdited = true;
      if (this.source && !this.seeded) this.source.trusted = false;
    }
    if (!view.state.doc.eq(prevDoc)) this.restartDebounce();
  }

  private takeReset(body: string, trusted: boolean): void {
    this.cancelSeed?.();
    this.cancelSeed = null;
    this.chunkedSeedRunning = false;
    if (this.lastEmitted !== null) this.lastEmitted = body;
    if (this.options.ctx) {
      this.map = buildMap(this.options.ctx, body, this.topBlocks(), trusted);
      this.seeded = true;
    } else {
      this.seeded = true;
    }
    this.source = { body, trusted };
    this.userEdited = false;
  }

  private topBlocks(): Node[] {
    const out: Node[] = [];
    this.view.state.doc.forEach((n) => out.push(n));
    return out;
  }

  private delay(): number {
    return this.view.state.doc.content.size >= LARGE_BODY ? LONG_EMIT_DELAY_MS : EMIT_DELAY_MS;
  }

  private restartDebounce(): void {
    this.debounce.touch(this.delay());
  }

  get debouncePending(): boolean {
    return this.debounce.pending;
  }

  private fire(): void {
    if (this.destroyed) return;
    if (isApplying(this.path) || this.incomplete) {
      this.debounce.touch(EMIT_DELAY_MS);
      return;
    }
    this.emit(false);
  }

  // Computes the current body (block-preserving) and hands it on.
  private emit(force: boolean): boolean {
    // Seeding after user edits emits the text itself.
    if (!this.seeded && this.seedNow()) return true;
    const body = this.compute(false);
    if (body === null) return false;
    if (!force && body === this.lastEmitted) return true;
    this.lastEmitted = body;
    this.options.onMarkdown(body);
    return true;
  }

  compute(keepMap: boolean): string | null {
    const doc = this.view.state.doc;
    try {
      if (this.options.serialize) return this.options.serialize(doc);
      const ctx = this.options.ctx!;
      const r = serializeThroughMap(ctx, this.map, doc, this.earlier, keepMap);
      if (!keepMap) {
        this.map = r.map;
        this.lastSave = r.kind;
      }
      return r.markdown;
    } catch (error) {
      logWarn("markdown serialisation failed", error);
      try {
        return this.options.ctx ? serializeWhole(this.options.ctx, doc) : null;
      } catch {
        if (!this.destroyed) this.scheduleSeed();
        return null;
      }
    }
  }

  // The top blocks of `doc`, parsed from `body` (another version of the note,
  // such as the disk version a merge brings in), are written as their own
  // source wherever they stand. Patched into the source of the block they
  // replace, they would keep bytes of the user's text that the parse drops
  // (a trailing space).
  rememberSource(body: string, doc: Node): void {
    const ctx = this.options.ctx;
    if (!ctx) return;
    const blocks: Node[] = [];
    doc.forEach((n) => blocks.push(n));
    const map = buildMap(ctx, body, blocks, true);
    map?.blocks.forEach((b, i) => {
      const s = map.slices[i];
      if (s) this.earlier.set(b, body.slice(s.start, s.end));
    });
  }

  computeFor(doc: Node): string | null {
    try {
      if (this.options.serialize) return this.options.serialize(doc);
      const ctx = this.options.ctx!;
      return serializeThroughMap(ctx, this.map, doc, this.earlier, true).markdown;
    } catch (error) {
      logWarn("markdown serialisation failed", error);
      return this.options.ctx ? serializeWhole(this.options.ctx, doc) : null;
    }
  }

  // --- seeding ---

  private scheduleSeed(): void {
    if (this.seeded || this.destroyed) return;
    this.cancelSeed?.();
    this.cancelSeed = whenIdle(() => {
      this.cancelSeed = null;
      if (this.destroyed || this.seeded) return;
      if (isApplying(this.path) || this.incomplete) return this.scheduleSeed();
      const body = this.source?.body;
      if (body !== undefined && body.length >= CHUNKED_SEED_BODY && this.options.ctx) {
        const split = splitIntoChunks(body);
        if (split.restChunks.length > 0) return this.seedInChunks([split.firstChunk, ...split.restChunks]);
      }
      this.seedNow();
    }, SEED_IDLE_MS);
  }

  // After a chunked opening: the map from the chunks it read, with no second
  // reading of the body. Edits made meanwhile are emitted by the debounce.
  seedFromOpening(read: { slices: (Slice | null)[]; blocks: Node[] }): void {
    if (this.seeded || this.destroyed || !this.source || !this.options.ctx) return;
    this.seedNow(this.source.trusted ? { slices: read.slices } : read, false);
    if (this.userEdited) {
      this.lastEmitted = null;
      this.restartDebounce();
    }
  }

  private seedNow(pre?: { slices: (Slice | null)[]; blocks?: Node[] }, announce = true): boolean {
    this.cancelSeed?.();
    this.cancelSeed = null;
    this.chunkedSeedRunning = false;
    this.seeded = true;
    const ctx = this.options.ctx;
    if (ctx && this.source) {
      try {
        this.map = buildMap(ctx, this.source.body, this.topBlocks(), this.source.trusted, pre);
      } catch (error) {
        logWarn("markdown map failed", error);
        this.map = null;
      }
    }
    const body = this.compute(false);
    if (body === null) return false;
    this.lastEmitted = body;
    if (!this.userEdited || !announce) return false;
    this.options.onMarkdown(body);
    return true;
  }

  private seedInChunks(chunks: string[]): void {
    const ctx = this.options.ctx!;
    const trusted = this.source!.trusted;
    const slices: (Slice | null)[] = [];
    const blocks: Node[] = [];
    let index = 0;
    let offset = 0;
    this.chunkedSeedRunning = true;
    const step = () => {
      timer = null;
      if (this.destroyed || !this.chunkedSeedRunning) return;
      if (isApplying(this.path) || this.incomplete) {
        timer = setTimeout(step, APPLY_WAIT_MS);
        return;
      }
      if (trusted && this.source && !this.source.trusted) {
        // The user edited meanwhile: start over, untrusted.
        this.chunkedSeedRunning = false;
        this.seedInChunks(chunks);
        return;
      }
      const until = performance.now() + STEP_MS;
      try {
        while (index < chunks.length && performance.now() < until) {
          const chunk = chunks[index]!;
          const s = syntaxBlocks(ctx, chunk, offset);
          while (s.length && s[s.length - 1] === null) s.pop();
          slices.push(...s);
          if (!trusted) {
            const b = parseBlocks(ctx, chunk);
            while (
              b.length > s.length &&
              b[b.length - 1]?.type.name === "paragraph" &&
              b[b.length - 1]!.content.size === 0
            )
              b.pop();
            blocks.push(...b);
          }
          offset += chunk.length;
          index++;
        }
      } catch (error) {
        logWarn("chunked seeding failed", error);
        index = chunks.length;
      }
      if (index < chunks.length) {
        timer = setTimeout(step, 0);
        return;
      }
      this.seedNow({ slices, blocks: trusted ? undefined : blocks });
    };
    let timer: ReturnType<typeof setTimeout> | null = setTimeout(step, 0);
    this.cancelSeed = () => {
      if (timer) clearTimeout(timer);
      this.chunkedSeedRunning = false;
    };
  }

  // --- flushes ---

  private flushRequest(): void {
    if (this.destroyed) return;
    if (
      (this.debounce.pending || (this.chunkedSeedRunning && this.userEdited)) &&
      !isApplying(this.path) &&
      !this.incomplete
    ) {
      this.debounce.cancel();
      this.emit(false);
    }
  }

  // Emits now, even if equal to the last emitted text. A document that is
  // still loading is completed first when the user edited it, and never
  // emitted partially.
  emitNow(): boolean {
    if (this.destroyed) return false;
    const loading = this.incomplete;
    if (loading) {
      if (!this.userEdited) return false;
      loading.finishNow();
    }
    if (this.incomplete || isApplying(this.path)) return false;
    this.debounce.cancel();
    return this.emit(true);
  }

  destroy(): void {
    if (this.destroyed) return;
    if (
      (this.debounce.pending || (this.chunkedSeedRunning && this.userEdited)) &&
      !isApplying(this.path) &&
      !this.incomplete
    ) {
      this.debounce.cancel();
      this.emit(false);
    }
    this.destroyed = true;
    this.debounce.cancel();
    this.cancelSeed?.();
    this.unregister();
  }
}

const instances = new WeakMap<EditorView, MarkdownSync>();

export function syncOf(view: EditorView): MarkdownSync | undefined {
  return instances.get(view);
}

export function createMarkdownSyncPlugin(
  ctx: Ctx | null,
  filePath: string,
  onMarkdown: (body: string) => void,
  onStats?: (delta: () => TextCounts) => void,
  sourceBody?: string,
  serialize?: (doc: Node) => string,
): Plugin<SyncPluginState> {
  let sync: MarkdownSync | null = null;
  return new Plugin<SyncPluginState>({
    key: markdownSyncKey,
    state: {
      init: () => ({ userEdits: 0, reset: null }),
      apply(tr, value) {
        const meta = tr.getMeta(SOURCE_RESET) as ResetMeta | undefined;
        let next = value;
        if (meta !== undefined) {
          const trusted = typeof meta === "string";
          const body = trusted ? meta : meta.body;
          next = { ...next, reset: { body, trusted, seq: (value.reset?.seq ?? 0) + 1 } };
        }
        if (isUserEdit(tr)) {
          next = { ...next, userEdits: next.userEdits + 1 };
          if (onStats && sync?.seeded && !isApplying(filePath)) onStats(() => transactionStatsDelta(tr));
        }
        return next;
      },
    },
    view(view) {
      sync = new MarkdownSync(view, { ctx, filePath, onMarkdown, onStats, sourceBody, serialize });
      instances.set(view, sync);
      return {
        update: (v, prev) => sync!.update(v, prev.doc),
        destroy: () => {
          sync!.destroy();
          instances.delete(view);
        },
      };
    },
  });
}

export function emitMarkdownNow(view: EditorView): boolean {
  return instances.get(view)?.emitNow() ?? false;
}

export function rememberSourceOf(view: EditorView, body: string, doc: Node): void {
  instances.get(view)?.rememberSource(body, doc);
}

export function markdownOf(view: EditorView): string | null {
  const sync = instances.get(view);
  if (!sync) return null;
  return sync.compute(true);
}

// Another document in the editor's schema, written through the same block map
// (blocks the two share keep their text).
export function markdownOfDoc(view: EditorView, doc: Node): string | null {
  const sync = instances.get(view);
  if (!sync) return null;
  return sync.computeFor(doc);
}

function windowText(doc: Node, from: number, to: number): string {
  const a = Math.max(0, from - STATS_WINDOW);
  const b = Math.min(doc.content.size, to + STATS_WINDOW);
  return doc.textBetween(a, b, " ", " ");
}

export function transactionStatsDelta(tr: Transaction): TextCounts {
  let words = 0;
  let characters = 0;
  tr.steps.forEach((step, i) => {
    if (!(step instanceof ReplaceStep || step instanceof ReplaceAroundStep)) return;
    const before = tr.docs[i]!;
    const after = tr.docs[i + 1] ?? tr.doc;
    const { from, to } = step as unknown as { from: number; to: number };
    const map = step.getMap();
    const oldText = windowText(before, from, to);
    const newText = windowText(after, map.map(from, -1), map.map(to, 1));
    if (oldText === newText) return;
    const o = countText(oldText);
    const n = countText(newText);
    words += n.words - o.words;
    characters += n.characters - o.characters;
  });
  return { words, characters };
}
