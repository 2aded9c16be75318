// The plugins of a rich note's editor: the Markdown sync that saves it, the
// merge review, the outline, links, the active-view registry and the perf
// probe, and for a long note its block window.
import type { Ctx } from "@milkdown/kit/ctx";
import type { EditorView } from "@milkdown/kit/prose/view";
import { autoSaver, setCachedContent } from "../documents";
import { createActiveViewPlugin } from "./activeEditorView";
import { paneOf } from "./editorPane";
import { outlinePlugin, reportStatsDelta } from "./inspector";
import { createBlockWindowPlugin } from "./largeNotes/blockWindow";
import { linkClickPlugin } from "./links";
import { LARGE_BODY } from "./markdown/blockMap";
import { writeNote, type NoteParts } from "./markdown/noteCodec";
import { createMarkdownSyncPlugin, emitMarkdownNow } from "./markdownSyncPlugin";
import { createConflictReviewPlugin } from "./merge/reviewPlugin";
import { heldFileText } from "./merge/richMerge";
import { createPerfProbe } from "./perfProbe";

export interface RichPluginInput {
  filePath: string;
  workspacePath: string;
  // The note's parts around the body; the front matter may change while it is open.
  note: { parts: NoteParts };
  shell: HTMLElement;
  view(): EditorView | null;
}

export function richEditorPlugins(ctx: Ctx, { filePath, workspacePath, note, shell, view }: RichPluginInput) {
  const { body } = note.parts;
  const onMarkdown = (markdown: string) => {
    const text = writeNote(note.parts, markdown);
    setCachedContent(filePath, text);
    autoSaver.save(filePath, text);
  };
  return [
    createMarkdownSyncPlugin(ctx, filePath, onMarkdown, (delta) => reportStatsDelta(filePath, delta), body),
    createConflictReviewPlugin({
      filePath,
      onSettled: () => {
        const v = view();
        if (v) emitMarkdownNow(v);
      },
      heldText: (v) => heldFileText({ parts: () => note.parts }, v),
    }),
    createActiveViewPlugin({ filePath, workspacePath }),
    createPerfProbe(filePath),
    linkClickPlugin(),
    outlinePlugin(filePath, (v) => paneOf(v.dom as HTMLElement)),
    ...(body.length >= LARGE_BODY
      ? [createBlockWindowPlugin({ isLong: () => shell.dataset.longDoc === "true", pane: () => paneOf(shell) })]
      : []),
  ];
}
