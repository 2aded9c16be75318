// The rich editor's caret as a tab keeps it: an offset in the note's text
// ("\n" line ends, front matter included), the kind every editor of a note
// reads, so the caret stays in place when the note opens in another one.
import type { Ctx } from "@milkdown/kit/ctx";
import type { Node } from "@milkdown/kit/prose/model";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { ChunkedOpening } from "./largeNotes/chunkedOpening";
import { partMap } from "./largeNotes/keptRest";
import { buildMap, type BlockMap } from "./markdown/blockMap";
import { docPositionOf, sourceOffsetOf } from "./markdown/caretSource";
import { bodyStart, type NoteParts } from "./markdown/noteCodec";
import { syncOf } from "./markdownSyncPlugin";
import { logWarn } from "../shared/log";

export interface RichCaretHost {
  view: EditorView;
  ctx: Ctx;
  parts(): NoteParts;
  opening(): ChunkedOpening | null;
}

// The map of the body the document stands for: the one its saves keep, the
// part a chunked opening has read, or (before the first save, unedited) the
// body's own reading.
function currentMap(host: RichCaretHost): BlockMap | null {
  const { view, ctx } = host;
  const opening = host.opening();
  if (opening && !opening.done) return partMap(ctx, view.state.doc, opening.held());
  const sync = syncOf(view);
  if (sync?.map) return sync.map;
  if (sync?.userEdited) return null;
  const blocks: Node[] = [];
  view.state.doc.forEach((n) => blocks.push(n));
  return buildMap(ctx, host.parts().body, blocks, true);
}

// The note offset of `pos` through `map` (of the body), or undefined when
// it cannot be placed.
function noteOffsetThrough(doc: Node, pos: number, map: BlockMap | null, parts: NoteParts): number | undefined {
  const offset = map ? sourceOffsetOf(doc, pos, map) : null;
  return offset === null ? undefined : bodyStart(parts) + offset;
}

export function richCaretOffset(host: RichCaretHost): number | undefined {
  try {
    const { doc, selection } = host.view.state;
    return noteOffsetThrough(doc, selection.head, currentMap(host), host.parts());
  } catch (error) {
    logWarn("placing the caret in the source failed", error);
    return undefined;
  }
}

// The document position of a kept note offset; where the caret is when the
// map cannot place it (none yet, and the user typed already).
export function richCaretPosition(host: RichCaretHost, offset: number): number {
  const map = currentMap(host);
  if (!map) return host.view.state.selection.head;
  const inBody = Math.max(0, offset - bodyStart(host.parts()));
  return docPositionOf(host.view.state.doc, inBody, map);
}
