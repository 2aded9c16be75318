// The one place the source editor meets the save engine: its edits go to the
// file cache and the autosaver, and disk versions from outside come back into
// the document. The long-note editor uses the same calls.
import { Annotation, Transaction, type Extension } from "@codemirror/state";
import { EditorView, type ViewUpdate } from "@codemirror/view";
import {
  autoSaver,
  beginApply,
  endApply,
  isApplying,
  registerPendingEdits,
  setCachedContent,
  useExternalChangeStore,
} from "../documents";
import { decodeText, encodeText, type LineEndingFormat } from "../shared/lineEndings";

// Marks a transaction that loads a disk version: it is neither saved nor undone.
const fromDisk = Annotation.define<boolean>();

const CACHE_DELAY_MS = 120;

export interface SaveScheduler {
  extension: Extension;
  // Writes the newest text into the file cache and hands it to the autosaver.
  flush(): void;
  format(): LineEndingFormat;
  setFormat(format: LineEndingFormat): void;
  destroy(): void;
}

export function createSaveScheduler(
  filePath: string,
  initial: LineEndingFormat,
  getView: () => EditorView | null,
): SaveScheduler {
  let format = initial;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let dirty = false;
  const flush = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    const view = getView();
    if (!dirty || !view) return;
    dirty = false;
    const text = encodeText(view.state.doc.toString(), format);
    setCachedContent(filePath, text);
    autoSaver.save(filePath, text);
  };
  const unregister = registerPendingEdits(filePath, flush);
  const extension = EditorView.updateListener.of((u: ViewUpdate) => {
    if (!u.docChanged || u.transactions.every((t) => t.annotation(fromDisk))) return;
    dirty = true;
    if (timer) clearTimeout(timer);
    timer = setTimeout(flush, CACHE_DELAY_MS);
  });
  return {
    extension,
    flush,
    format: () => format,
    setFormat: (f) => (format = f),
    destroy: () => {
      flush();
      unregister();
    },
  };
}

// Takes every disk version published for the path into the editor.
export function attachExternalSync(view: EditorView, filePath: string, scheduler: SaveScheduler): () => void {
  const take = () => {
    const store = useExternalChangeStore.getState();
    if (!store.peekExternal(filePath) || isApplying(filePath)) return;
    const version = store.takeExternal(filePath);
    if (!version) return;
    const { format, text } = decodeText(version.content);
    if (text === view.state.doc.toString() && format.eol === scheduler.format().eol) return;
    scheduler.setFormat(format);
    beginApply(filePath);
    try {
      const head = Math.min(view.state.selection.main.head, text.length);
      view.dispatch({
        changes: { from: 0, to: view.state.doc.length, insert: text },
        selection: { anchor: head },
        annotations: [fromDisk.of(true), Transaction.addToHistory.of(false)],
      });
    } finally {
      endApply(filePath);
    }
  };
  const unsubscribe = useExternalChangeStore.subscribe(take);
  take();
  return unsubscribe;
}
