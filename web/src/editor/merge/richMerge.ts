// The rich editor's side of a disk version: the three-way merge when the save
// engine recorded a conflict, the plain sync when it did not, and the resume
// of a review from the markers a closed note kept.
import { parserCtx } from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import type { Node } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import {
  adoptDiskVersion,
  autoSaver,
  beginApply,
  conflictOnLateEdits,
  endApply,
  flushPendingEdits,
  getBaseline,
  getCachedContent,
  heldBase,
  heldWrote,
  holdSaves,
  isApplying,
  isHeld,
  releaseSaves,
  setCachedContent,
  useExternalChangeStore,
  useSaveStatusStore,
  type DiskVersion,
  type ExternalVersion,
} from "../../documents";
import { logWarn } from "../../shared/log";
import { readNote, writeNote, type NoteParts } from "../markdown/noteCodec";
import { markdownOf, markdownOfDoc, rememberSourceOf, SOURCE_RESET } from "../markdownSyncPlugin";
import { mergeBlocks, planMerge, topBlocks, type PlannedEdit } from "./blockMerge";
import { mapSelection } from "./docMapping";
import { findSections, MARKER_HINT, markerOfHtml, type MarkerKind } from "./markers";
import {
  conflictReviewKey,
  heldDocument,
  newReviewId,
  reviewOf,
  type ReviewChange,
  type ReviewHunk,
  type ReviewMeta,
} from "./reviewPlugin";

export interface RichMergeHost {
  view: EditorView;
  ctx: Ctx;
  filePath: string;
  parts(): NoteParts;
  // a front matter taken from the disk version
  setFrontMatter(from: NoteParts): void;
}

// "busy": another apply of the path was in flight.
export type MergeOutcome = "skipped" | "busy" | "whole" | "merged" | "review" | "unchanged";

const BUSY_RETRY_MS = 50;

const parse = (ctx: Ctx, body: string): Node | null => {
  try {
    return ctx.get(parserCtx)(body) ?? null;
  } catch (error) {
    logWarn("merge parse failed", error);
    return null;
  }
};

// What a held save writes while places are undecided.
export function heldFileText(host: Pick<RichMergeHost, "parts">, view: EditorView): string | null {
  if (view.isDestroyed) return null;
  const body = markdownOfDoc(view, heldDocument(view.state));
  return body === null ? null : writeNote(host.parts(), body);
}

function applyPlan(tr: Transaction, edits: PlannedEdit[]): ReviewChange[] {
  const order = [...edits].sort((a, b) => b.from - a.from);
  const applied: { edit: PlannedEdit; step: number; size: number }[] = [];
  for (const e of order) {
    const step = tr.steps.length;
    tr.replaceWith(e.from, e.to, e.content);
    applied.push({ edit: e, step, size: e.content.size });
  }
  const changes: ReviewChange[] = [];
  const inline = new Map<Node, ReviewChange>();
  for (const { edit, step, size } of applied) {
    if (edit.inline && edit.block) {
      if (inline.has(edit.before[0]!)) continue;
      const from = tr.mapping.map(edit.block.from, 1);
      const change = {
        id: newReviewId(),
        from,
        to: Math.max(from, tr.mapping.map(edit.block.to, -1)),
        before: edit.before,
        inline: true,
      };
      inline.set(edit.before[0]!, change);
      changes.push(change);
      continue;
    }
    const rest = tr.mapping.slice(step + 1);
    const from = rest.map(edit.from, 1);
    changes.push({
      id: newReviewId(),
      from,
      to: Math.max(from, rest.map(edit.from + size, -1)),
      before: edit.before,
      inline: false,
    });
  }
  return changes.sort((a, b) => a.from - b.from);
}

// Merges the disk version of a recorded conflict into the open document.
// `from`: the text the user's edits started from, when it is not the
// baseline (a version the watcher took as clean while keys came in).
export async function startRichMerge(host: RichMergeHost, disk: DiskVersion, from?: string): Promise<MergeOutcome> {
  const { view, ctx, filePath: path } = host;
  if (isApplying(path)) return "busy";
  await flushPendingEdits(path);
  if (view.isDestroyed) return "skipped";
  if (isApplying(path)) return "busy";
  const baseline = getBaseline(path);
  const body = from === undefined ? null : markdownOf(view);
  const cached = body === null ? getCachedContent(path) : writeNote(host.parts(), body);
  if (!baseline || cached === undefined) return "skipped";
  const open = reviewOf(view.state)?.hunks.length ?? 0;
  const useHeld = from === undefined && open === 0 && isHeld(path);
  const base = from ?? (useHeld ? (heldBase(path) ?? baseline.content) : baseline.content);
  const bp = readNote(base);
  const mp = readNote(cached);
  const tp = readNote(disk.content);
  let takeYaml = false;
  if (tp.yaml !== bp.yaml && tp.yaml !== mp.yaml) {
    if (mp.yaml !== bp.yaml) return "whole";
    takeYaml = true;
  }
  const baseDoc = parse(ctx, bp.body);
  const theirsDoc = parse(ctx, tp.body);
  if (!baseDoc || !theirsDoc) return "whole";
  const doc = view.state.doc;
  const merge = mergeBlocks(topBlocks(baseDoc), topBlocks(doc), topBlocks(theirsDoc));
  if (merge.kind === "whole") return "whole";
  let plan: ReturnType<typeof planMerge>;
  try {
    plan = planMerge(doc, merge.pieces);
  } catch (error) {
    logWarn("merge failed", error);
    return "whole";
  }
  beginApply(path);
  let outcome: MergeOutcome;
  try {
    if (!(useHeld && heldWrote(path))) adoptDiskVersion(path, disk);
    // A held save and a choice of the new version write its blocks byte for byte.
    rememberSourceOf(view, tp.body, theirsDoc);
    if (takeYaml) host.setFrontMatter(tp);
    const tr = view.state.tr;
    const changes = applyPlan(tr, plan.edits);
    const hunks: ReviewHunk[] = plan.places.map((p) => {
      const from = tr.mapping.map(p.from, 1);
      return {
        id: newReviewId(),
        from,
        to: Math.max(from, tr.mapping.map(p.to, -1)),
        theirs: p.theirs,
        paragraphs: p.paragraphs,
      };
    });
    if (hunks.length > 0 || open > 0) holdSaves(path, base, () => heldFileText(host, view));
    tr.setMeta("addToHistory", false)
      .setMeta("userEvent", "input.merge")
      .setMeta(SOURCE_RESET, { body: tp.body })
      .setMeta(conflictReviewKey, {
        type: "open",
        hunks,
        changes,
        beforeMerge: doc,
        hold: "theirs",
      } satisfies ReviewMeta);
    view.dispatch(tr.setSelection(mapSelection(view.state.selection, tr.before, tr.doc)));
    outcome =
      hunks.length > 0 || (reviewOf(view.state)?.hunks.length ?? 0) > 0
        ? "review"
        : changes.length > 0
          ? "merged"
          : "unchanged";
  } finally {
    endApply(path);
  }
  if (outcome === "review") return outcome;
  useSaveStatusStore.getState().clearConflict(path);
  if (outcome === "unchanged") {
    // Nothing came in to apply: what the user wrote was never saved.
    const text = !takeYaml ? cached : writeNote(host.parts(), markdownOf(view) ?? mp.body);
    setCachedContent(path, text);
    autoSaver.save(path, text);
  }
  releaseSaves(path);
  return outcome;
}

// --- resuming from markers ---

function markerKind(node: Node): MarkerKind | null {
  let n = node;
  while (n.childCount === 1 && !n.isTextblock) n = n.child(0);
  if (n.type.name !== "paragraph" || n.childCount !== 1) return null;
  const only = n.child(0);
  return only.type.name === "html" ? markerOfHtml(String(only.attrs["value"] ?? "")) : null;
}

const isBlankBlock = (n: Node) => n.isTextblock && n.textContent.trim() === "" && n.childCount === 0;

function trimBlank(nodes: Node[]): Node[] {
  let a = 0;
  let b = nodes.length;
  while (a < b && isBlankBlock(nodes[a]!)) a++;
  while (b > a && isBlankBlock(nodes[b - 1]!)) b--;
  return nodes.slice(a, b);
}

interface FoundSection {
  from: number;
  to: number;
  mine: Node[];
  theirs: Node[];
  paragraphs: boolean;
}

function collectSections(parent: Node, start: number, top: boolean, out: FoundSection[]): void {
  const kids: { node: Node; pos: number }[] = [];
  let pos = start;
  parent.forEach((node) => {
    kids.push({ node, pos });
    pos += node.nodeSize;
  });
  const sections = findSections(kids.map((k) => markerKind(k.node)));
  const used = new Set<number>();
  for (const s of sections) {
    for (let i = s.yours; i <= s.end; i++) used.add(i);
    const mine = trimBlank(kids.slice(s.yours + 1, s.new).map((k) => k.node));
    const end = kids[s.end]!;
    out.push({
      from: kids[s.yours]!.pos,
      to: end.pos + end.node.nodeSize,
      mine,
      theirs: trimBlank(kids.slice(s.new + 1, s.end).map((k) => k.node)),
      paragraphs: top && mine.length > 0 && mine.every((n) => n.type.name === "paragraph"),
    });
  }
  kids.forEach((k, i) => {
    if (!used.has(i) && !k.node.isTextblock && !k.node.isLeaf) collectSections(k.node, k.pos + 1, false, out);
  });
}

// Reads the marker sections of a note opened mid-review back into places.
export function resumeFromMarkers(host: RichMergeHost): boolean {
  const { view, filePath: path } = host;
  if (view.isDestroyed || isApplying(path) || isHeld(path)) return false;
  if (useSaveStatusStore.getState().getConflict(path) || useExternalChangeStore.getState().peekExternal(path))
    return false;
  if (
    !view.state.doc
      .textBetween(0, view.state.doc.content.size, "\n", (n) => String(n.attrs["value"] ?? ""))
      .includes(MARKER_HINT)
  )
    return false;
  const found: FoundSection[] = [];
  collectSections(view.state.doc, 0, true, found);
  if (found.length === 0) return false;
  const tr = view.state.tr;
  const placed: { step: number; from: number; size: number; s: FoundSection }[] = [];
  for (const s of [...found].sort((a, b) => b.from - a.from)) {
    placed.push({ step: tr.steps.length, from: s.from, size: s.mine.reduce((n, b) => n + b.nodeSize, 0), s });
    tr.replaceWith(s.from, s.to, s.mine);
  }
  const hunks: ReviewHunk[] = placed.map(({ step, from, size, s }) => {
    const rest = tr.mapping.slice(step + 1);
    const a = rest.map(from, 1);
    return {
      id: newReviewId(),
      from: a,
      to: Math.max(a, rest.map(from + size, -1)),
      theirs: s.theirs,
      paragraphs: s.paragraphs,
    };
  });
  holdSaves(path, getBaseline(path)?.content ?? getCachedContent(path) ?? "", () => heldFileText(host, view));
  tr.setMeta("addToHistory", false)
    .setMeta("userEvent", "input.resume")
    .setMeta(conflictReviewKey, {
      type: "open",
      hunks: hunks.sort((a, b) => a.from - b.from),
      changes: [],
      beforeMerge: null,
      hold: "markers",
    } satisfies ReviewMeta);
  view.dispatch(tr);
  return true;
}

// --- the plain sync of a disk version without conflict ---

export type SyncOutcome = "same" | "applied" | "parse-error" | "deferred";

// Takes a version the watcher found while the text had no unsaved edits.
// Keys typed after the watcher read the text are merged with the version,
// never replaced by it; where no merge is possible the version is a conflict
// the user settles, as for unsaved edits.
export async function takeExternalVersion(
  host: RichMergeHost,
  version: ExternalVersion,
): Promise<{ outcome: SyncOutcome | MergeOutcome; parts: NoteParts }> {
  const { replaced } = version;
  const { view, filePath: path } = host;
  const body = replaced === undefined ? null : markdownOf(view);
  if (replaced !== undefined && body !== null && body !== readNote(replaced).body) {
    let outcome: MergeOutcome;
    for (;;) {
      outcome = await startRichMerge(host, version, replaced);
      if (outcome !== "busy" || view.isDestroyed) break;
      await new Promise((r) => setTimeout(r, BUSY_RETRY_MS));
    }
    if (view.isDestroyed) return { outcome: "same", parts: host.parts() };
    if (outcome !== "whole" && outcome !== "skipped") return { outcome, parts: host.parts() };
    conflictOnLateEdits(path, version, writeNote(host.parts(), markdownOf(view) ?? body));
    return { outcome: "whole", parts: host.parts() };
  }
  if (view.isDestroyed) return { outcome: "same", parts: host.parts() };
  return applyExternalVersion(host, version.content);
}

// Replaces the document with the disk version, outside the undo history, so
// undo never brings the other program's text back out.
export function applyExternalVersion(
  host: RichMergeHost,
  fileText: string,
): { outcome: SyncOutcome; parts: NoteParts } {
  const { view, ctx, filePath: path } = host;
  const old = host.parts();
  const next = readNote(fileText);
  if (next.yaml !== old.yaml) host.setFrontMatter(next);
  const current = markdownOf(view);
  if (current === next.body) {
    setCachedContent(path, fileText);
    return { outcome: "same", parts: next };
  }
  let doc: Node | null;
  try {
    doc = ctx.get(parserCtx)(next.body);
  } catch (error) {
    doc = null;
    logWarn("[lirn] external sync parse error for", path, error);
  }
  if (!doc) {
    useSaveStatusStore.getState().markFailed(path, "parse-error");
    return { outcome: "parse-error", parts: old };
  }
  const pane = (view.dom as HTMLElement).closest<HTMLElement>(".editor-area__content");
  const scroll = pane?.scrollTop;
  beginApply(path);
  try {
    const tr = view.state.tr.replaceWith(0, view.state.doc.content.size, doc.content);
    tr.setMeta(SOURCE_RESET, next.body).setMeta("addToHistory", false);
    view.dispatch(tr.setSelection(mapSelection(view.state.selection, tr.before, tr.doc)));
    setCachedContent(path, fileText);
  } finally {
    endApply(path);
  }
  if (pane && scroll !== undefined) pane.scrollTop = scroll;
  return { outcome: "applied", parts: next };
}
