// Arrow motion into a formula or a math or diagram block opens its editor;
// a pasted image file goes into the workspace and is linked at the caret.
import { EditorSelection, type EditorState, type Extension } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { logWarn } from "../../../shared/log";
import { parentPath } from "../../../shared/paths";
import { storeAssetImage } from "../../figures/images/imagePaste";
import { pastedImageName, relativeImageSource } from "../../figures/images/imageSources";
import { blockWidgetAt } from "../decorations/blockWidgets";
import { pieceAt, pieceIndexField, pieceTree } from "../pieces";
import { openBlockEditor } from "./blockEditing";
import { openInlineMath } from "./inlineMath";
import { noteContext } from "./noteContext";
import { writtenAlt } from "./imageWidget";

// The inline formula at from..to that ends (`side` -1) or starts (1) at `pos`.
export function formulaAt(state: EditorState, pos: number, side: -1 | 1): { from: number; to: number } | null {
  const index = state.field(pieceIndexField);
  const i = pieceAt(index, pos);
  const start = index.starts[i]!;
  for (
    let n: ReturnType<ReturnType<typeof pieceTree>["resolveInner"]> | null = pieceTree(state, i).resolveInner(
      pos - start,
      side,
    );
    n;
    n = n.parent
  ) {
    if (n.name === "InlineMath") {
      const from = n.from + start;
      const to = n.to + start;
      return (side < 0 ? to === pos : from === pos) ? { from, to } : null;
    }
  }
  return null;
}

function hostOf(view: EditorView, from: number): HTMLElement | null {
  for (const el of Array.from(
    view.contentDOM.querySelectorAll<HTMLElement>(".ln-block--BlockMath, .ln-block--FencedCode"),
  )) {
    try {
      if (view.posAtDOM(el) === from) return el;
    } catch {
      // Not drawn any more.
    }
  }
  return null;
}

// Opens the editor of the math or diagram block at `pos`; false when none is drawn there.
export function openBlockEditorAt(view: EditorView, pos: number): boolean {
  const block = blockWidgetAt(view.state, pos);
  const host = block && hostOf(view, block.from);
  if (!block || !host) return false;
  openBlockEditor(view, host, block);
  return true;
}

const intoFormula = (side: -1 | 1) => (view: EditorView) => {
  const sel = view.state.selection.main;
  if (!sel.empty) return false;
  const f = formulaAt(view.state, sel.head, side);
  if (!f) return false;
  openInlineMath(
    view,
    f.from,
    f.to,
    view.domAtPos(f.from).node.parentElement?.closest<HTMLElement>(".lirn-math") ?? null,
  );
  return true;
};

const BLANK = /^(?:[ \t]*>)*[ \t]*$/;

// The block a vertical move out of the caret's line enters: the next line
// that is not blank, when no blank line in between is shown (fewer than 3).
const intoBlock = (down: boolean) => (view: EditorView) => {
  const { state } = view;
  const sel = state.selection.main;
  if (!sel.empty) return false;
  const line = state.doc.lineAt(sel.head);
  if (state.doc.lineAt(view.moveVertically(sel, down).head).number === line.number) return false;
  let n = line.number;
  let blanks = 0;
  for (;;) {
    n += down ? 1 : -1;
    if (n < 1 || n > state.doc.lines) return false;
    if (!BLANK.test(state.doc.line(n).text)) break;
    blanks++;
  }
  if (blanks >= 3) return false;
  const target = state.doc.line(n);
  const block = blockWidgetAt(state, down ? target.from : target.to);
  if (!block || (down ? block.from !== target.from : block.to !== target.to)) return false;
  return openBlockEditorAt(view, block.from);
};

// Writes an image file beside the workspace's notes and links it at `pos`.
export function imageSyntax(alt: string, src: string): string {
  const source = /[\s()<>]/.test(src) ? `<${src.replace(/</g, "%3C").replace(/>/g, "%3E")}>` : src;
  return `![${writtenAlt(alt)}](${source})`;
}

async function pasteImage(view: EditorView, file: File): Promise<void> {
  const { filePath, workspacePath } = view.state.facet(noteContext);
  const name = pastedImageName(file);
  if (!name) throw new Error(`Unsupported image type ${file.type || file.name}`);
  const bytes = new Uint8Array(await file.arrayBuffer());
  const path = await storeAssetImage(workspacePath, name, bytes);
  const fileName = path.slice(path.lastIndexOf("/") + 1);
  const text = imageSyntax(fileName.replace(/\.[^.]+$/, ""), relativeImageSource(parentPath(filePath), path));
  const at = view.state.selection.main.from;
  view.dispatch({
    changes: { from: at, insert: text },
    selection: EditorSelection.cursor(at + text.length),
    userEvent: "input.paste",
    scrollIntoView: true,
  });
  view.focus();
}

const imagePaste = EditorView.domEventHandlers({
  paste(event, view) {
    const file = Array.from(event.clipboardData?.files ?? []).find((f) => f.type.startsWith("image/"));
    if (!file || !view.state.facet(noteContext).workspacePath) return false;
    event.preventDefault();
    pasteImage(view, file).catch((error: unknown) => logWarn("[lirn] pasted image insertion failed", error));
    return true;
  },
});

export function formulaKeys(): Extension {
  return keymap.of([
    { key: "ArrowLeft", run: intoFormula(-1) },
    { key: "ArrowRight", run: intoFormula(1) },
    { key: "ArrowDown", run: intoBlock(true) },
    { key: "ArrowUp", run: intoBlock(false) },
  ]);
}

export function imagePasteExtension(): Extension {
  return imagePaste;
}
