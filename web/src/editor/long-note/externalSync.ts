// Takes in versions of the file that changed on disk: each pending version
// is peeked, applied as one minimal replacement outside the undo history,
// and then taken off the queue. A composition in progress defers it.
import { ChangeSet, Transaction } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import {
  backendFor,
  beginApply,
  conflictOnLateEdits,
  endApply,
  isApplying,
  setCachedContent,
  updateBaselineFromExternal,
  useExternalChangeStore,
} from "../../documents";
import type { ExternalVersion } from "../../documents";
import { fineChanges, minimalChange } from "../merge/textMapping";
import { externalAnnotation } from "./annotations";
import type { SyncOptions } from "./syncOptions";

// "late": the text holds keys typed after the watcher read it.
type Outcome = "deferred" | "consumed" | "committed" | "late";

const FLASH_MS = 200;
const FLASH_REDUCED_MS = 160;

function flashExternal(view: EditorView): void {
  const layer = view.dom.closest(".editor-content")?.querySelector<HTMLElement>(".editor-content__external-flash");
  if (!layer || typeof layer.animate !== "function") return;
  for (const a of layer.getAnimations?.() ?? []) a.cancel();
  const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
  layer.animate([{ opacity: 1 }, { opacity: 0 }], {
    duration: reduced ? FLASH_REDUCED_MS : FLASH_MS,
    easing: "cubic-bezier(0.23, 1, 0.32, 1)",
    fill: "forwards",
  });
}

export function attachExternalSync(view: EditorView, opts: SyncOptions, onYaml?: (yaml: string) => void): () => void {
  const path = opts.filePath;
  let detached = false;
  let running = false;
  let waitingForComposition = false;

  const apply = async (entry: ExternalVersion): Promise<Outcome> => {
    // Replaced, those keys would be lost: the version goes to the merge as
    // for unsaved edits.
    const mine = entry.replaced === undefined ? null : opts.codec.write(view.state.doc.toString());
    if (mine !== null && mine !== entry.replaced && mine !== entry.content) return "late";
    beginApply(path);
    try {
      let text = entry.content;
      if (entry.mtime !== 0) {
        try {
          const backend = backendFor(path);
          const mtime = await backend.getFileMtime(path);
          if (mtime !== null && mtime !== entry.mtime) {
            text = await backend.readFileContent(path);
            await updateBaselineFromExternal(path, text, mtime);
          }
        } catch {
          // the entry's own content stands
        }
      }
      if (detached) return "deferred";
      if (view.composing) {
        if (!waitingForComposition) {
          waitingForComposition = true;
          view.contentDOM.addEventListener(
            "compositionend",
            () => {
              waitingForComposition = false;
              // Let the composition's own transaction land first.
              setTimeout(() => void loop(), 0);
            },
            { once: true },
          );
        }
        return "deferred";
      }
      if (text === opts.codec.write(view.state.doc.toString())) {
        opts.written.text = text;
        setCachedContent(path, text);
        return "consumed";
      }
      const yamlBefore = opts.codec.yaml;
      const doc = opts.codec.read(text);
      if (opts.codec.yaml !== yamlBefore) onYaml?.(opts.codec.yaml);
      const current = view.state.doc.toString();
      const change = minimalChange(current, doc);
      if (change) {
        // The caret goes through the finer changes, so it stays in the user's
        // text when the version changed text on both sides of it.
        const fine = ChangeSet.of(fineChanges(current, doc), current.length);
        view.dispatch({
          changes: change,
          selection: view.state.selection.map(fine, -1),
          annotations: [externalAnnotation.of(true), Transaction.addToHistory.of(false)],
        });
      }
      opts.written.text = text;
      flashExternal(view);
      setCachedContent(path, text);
      return "committed";
    } finally {
      endApply(path);
    }
  };

  const loop = async () => {
    if (running || detached || isApplying(path)) return;
    running = true;
    try {
      for (;;) {
        const store = useExternalChangeStore.getState();
        const entry = store.peekExternal(path);
        if (!entry) break;
        const outcome = await apply(entry);
        if (detached || outcome === "deferred") break;
        const current = useExternalChangeStore.getState();
        if (outcome === "late") {
          const newest = current.takeExternal(path) ?? entry;
          conflictOnLateEdits(path, newest, opts.codec.write(view.state.doc.toString()));
          break;
        }
        if (current.peekExternal(path) === entry) current.takeExternal(path);
        if (!useExternalChangeStore.getState().peekExternal(path)) break;
      }
    } finally {
      running = false;
    }
  };

  let last = useExternalChangeStore.getState().pendingExternal[path];
  const unsubscribe = useExternalChangeStore.subscribe((state) => {
    const entry = state.pendingExternal[path];
    if (entry === last) return;
    last = entry;
    if (entry) void loop();
  });
  if (last) void loop();
  return () => {
    detached = true;
    unsubscribe();
  };
}
