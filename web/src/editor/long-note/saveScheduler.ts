// Saves the document through the save engine a moment after the last change.
import { type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { isApplying, setCachedContent } from "../../documents";
import { externalAnnotation, layoutAnnotation } from "./annotations";
import type { SyncOptions } from "./syncOptions";

// The only wait before a save: the editor hands the text over to be written
// at once. A long document waits a little longer, so a short pause in typing
// does not take a copy of it.
const DELAY_MS = 200;
const LARGE_DELAY_MS = 300;
const LARGE_DOC = 1_048_576;
const RETRY_MS = 200;

export interface SaveScheduler {
  extension: Extension;
  flush(): void;
}

export function createSaveScheduler(opts: SyncOptions, write: (text: string) => void): SaveScheduler {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let view: EditorView | null = null;

  const clear = () => {
    if (timer) clearTimeout(timer);
    timer = null;
  };
  const run = () => {
    clear();
    if (!view) return;
    if (isApplying(opts.filePath)) {
      timer = setTimeout(run, RETRY_MS);
      return;
    }
    const text = opts.codec.write(view.state.doc.toString());
    if (text === opts.written.text) return;
    opts.written.text = text;
    setCachedContent(opts.filePath, text);
    write(text);
  };
  const schedule = (length: number) => {
    clear();
    timer = setTimeout(run, length > LARGE_DOC ? LARGE_DELAY_MS : DELAY_MS);
  };

  const plugin = ViewPlugin.define((v) => {
    view = v;
    return {
      update(update: ViewUpdate) {
        if (!update.docChanged) return;
        const changing = update.transactions.filter((tr) => tr.docChanged);
        if (changing.every((tr) => tr.annotation(layoutAnnotation))) return;
        if (changing.every((tr) => tr.annotation(externalAnnotation))) {
          clear();
          opts.written.text = opts.codec.write(update.state.doc.toString());
          return;
        }
        schedule(update.state.doc.length);
      },
      destroy() {
        // The editor flushes before it destroys the view.
        clear();
        view = null;
      },
    };
  });

  return {
    extension: plugin,
    flush() {
      if (timer) run();
    },
  };
}
