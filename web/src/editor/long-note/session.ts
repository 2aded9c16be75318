// One open long note without its React shell: the codec, the view with every
// extension in its order, the save scheduler and the take-in of versions
// changed on disk, with the note's baseline and pending edits in the save
// engine. The editor component mounts it; tests open the same thing.
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { registerBaseline, registerPendingEdits, setCachedContent } from "../../documents";
import { logWarn } from "../../shared/log";
import { createCodec, type LongNoteCodec } from "./codec";
import { attachExternalSync } from "./externalSync";
import { longNoteExtensions } from "./extensions";
import { createSaveScheduler } from "./saveScheduler";
import type { LongNoteContext } from "./slots";
import type { SyncOptions } from "./syncOptions";

export interface LongNoteSessionOptions {
  parent: HTMLElement;
  filePath: string;
  workspacePath: string;
  // The file text to open with.
  initial: string;
  // Hands a file text to the save engine.
  save(fileText: string): void;
  // The front matter as it changes (read from disk or edited in the panel).
  onYaml?(yaml: string): void;
  find?: Extension;
  clipboard?: Extension;
  outline?: Extension;
}

export interface LongNoteSession {
  view: EditorView;
  codec: LongNoteCodec;
  context: LongNoteContext;
  // Runs a pending save at once.
  flush(): void;
  // Stops taking in versions from disk, flushes and destroys the view.
  close(): void;
}

export function openLongNoteSession(o: LongNoteSessionOptions): LongNoteSession {
  const { filePath } = o;
  void registerBaseline(filePath, o.initial).catch((e) => logWarn("baseline failed", e));
  const codec = createCodec(o.onYaml);
  const doc = codec.read(o.initial);
  o.onYaml?.(codec.yaml);
  const opts: SyncOptions = { filePath, codec, written: { text: o.initial } };
  const scheduler = createSaveScheduler(opts, o.save);
  let view: EditorView | null = null;
  const fileText = () => codec.write(view ? view.state.doc.toString() : doc);
  const saveNow = (text: string) => {
    opts.written.text = text;
    setCachedContent(filePath, text);
    o.save(text);
  };
  const context: LongNoteContext = {
    filePath,
    workspacePath: o.workspacePath,
    getYaml: () => codec.yaml,
    setYaml: (yaml) => {
      codec.yaml = yaml;
      o.onYaml?.(yaml);
      const text = fileText();
      if (text !== opts.written.text) saveNow(text);
    },
    write: (d) => codec.write(d),
    fileText,
    save: saveNow,
  };
  const created = new EditorView({
    parent: o.parent,
    state: EditorState.create({
      doc,
      extensions: longNoteExtensions(context, {
        save: scheduler.extension,
        find: o.find,
        clipboard: o.clipboard,
        outline: o.outline,
      }),
    }),
  });
  view = created;
  const detachSync = attachExternalSync(created, opts);
  const unregister = registerPendingEdits(filePath, () => scheduler.flush());
  return {
    view: created,
    codec,
    context,
    flush: () => scheduler.flush(),
    close() {
      detachSync();
      unregister();
      scheduler.flush();
      created.destroy();
    },
  };
}
