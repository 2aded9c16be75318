// A long rich note opens with its first chunk; the rest is read in behind it.
// A chunk it cannot read leaves the document without it for good: the note
// goes to the editor that shows its whole text, with what was typed so far
// and the unread rest as it stood.
import type { Ctx } from "@milkdown/kit/ctx";
import type { EditorView } from "@milkdown/kit/prose/view";
import { autoSaver, conflictOnLateEdits, setCachedContent, useExternalChangeStore } from "../documents";
import { logWarn } from "../shared/log";
import type { EditorLifetime } from "./editorLifetime";
import { ChunkedOpening, type PartialBody } from "./largeNotes/chunkedOpening";
import { bodyKeepingRest } from "./largeNotes/keptRest";
import type { ChunkSplit } from "./markdown/chunkSplitter";
import { writeNote, type NoteParts } from "./markdown/noteCodec";
import type { MarkdownSync } from "./markdownSyncPlugin";

// How often a finished or failed opening is looked for.
const OPENING_POLL_MS = 100;

export interface OpeningInput {
  view: EditorView;
  ctx: Ctx;
  filePath: string;
  split: ChunkSplit;
  shell: HTMLElement;
  sync: MarkdownSync | undefined;
  note: { parts: NoteParts };
  life: EditorLifetime;
  onUnreadable(error: unknown): void;
}

// Saves the text of a partly read note that was edited.
function keepEdits({ ctx, view, filePath, sync, note }: OpeningInput, partial: PartialBody) {
  let text: string;
  try {
    text = writeNote(note.parts, bodyKeepingRest(ctx, view.state.doc, sync!.earlier, partial));
  } catch (error) {
    logWarn("keeping the edits of a partly read note failed", error);
    return;
  }
  // The watcher took a version from disk meanwhile: these edits meet
  // it in the merge review, never write over it.
  const pending = useExternalChangeStore.getState().takeExternal(filePath);
  if (pending) return conflictOnLateEdits(filePath, pending, text);
  setCachedContent(filePath, text);
  autoSaver.save(filePath, text);
}

// Starts reading the rest; null when the first chunk is the whole note.
export function openRest(input: OpeningInput): ChunkedOpening | null {
  const { view, ctx, filePath, split, shell, sync } = input;
  if (split.restChunks.length === 0 || !sync) return null;
  const opening: ChunkedOpening = new ChunkedOpening({
    view,
    ctx,
    filePath,
    firstChunk: split.firstChunk,
    restChunks: split.restChunks,
    shell,
    pane: () => shell.closest<HTMLElement>(".editor-area__content"),
    onDone: () => {
      sync.incomplete = null;
      const read = opening.readings();
      if (read) sync.seedFromOpening(read);
    },
    onUnreadable: (error, partial) => {
      view.setProps({ editable: () => false });
      if (sync.userEdited) keepEdits(input, partial);
      if (!input.life.disposed) input.onUnreadable(error);
    },
  });
  sync.incomplete = opening;
  return opening;
}

// Runs `settle` once the note is wholly read; never when its reading failed.
export function whenRead(opening: ChunkedOpening | null, life: EditorLifetime, settle: () => void): void {
  if (!opening) return settle();
  const wait = () => (opening.done ? settle() : opening.failed ? undefined : life.later(wait, OPENING_POLL_MS));
  wait();
}
