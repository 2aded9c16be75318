import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { findExtension, LongNoteFind } from "./find";
import { pieceIndexField } from "./pieces";

function open(doc: string) {
  const find = new LongNoteFind();
  const parent = document.createElement("div");
  document.body.appendChild(parent);
  const view = new EditorView({
    parent,
    state: EditorState.create({ doc, extensions: [pieceIndexField, findExtension(find)] }),
  });
  const texts = () => find.hits.map((h) => view.state.doc.sliceString(h.from, h.to));
  return { find, view, texts, close: () => (view.destroy(), parent.remove()) };
}

describe("find in a long note", () => {
  it("matches the shown text and maps hits back to the source", () => {
    const note = open(
      "# Findme\n\nA **findme** word, [link text](https://findme.test/findme) and `findme`.\n\n```\nfindme in code\n```",
    );
    expect(note.find.update("findme", false)).toEqual({ currentIndex: 0, total: 4 });
    expect(note.texts()).toEqual(["Findme", "findme", "findme", "findme"]);
    // The first hit at or after the caret is selected.
    expect(note.view.state.selection.main.from).toBe(2);
    expect(note.find.update("FINDME", true)).toEqual({ currentIndex: -1, total: 0 });
    note.close();
  });

  it("does not find a word that only occurs in hidden link syntax, nor a query with a line break", () => {
    const note = open("See [the docs](https://example.test/secretword) here.\n\nline one\nline two");
    expect(note.find.update("secretword", false)?.total).toBe(0);
    expect(note.find.update("one\nline", false)?.total).toBe(0);
    expect(note.find.update("the docs", false)?.total).toBe(1);
    note.close();
  });

  it("finds text in table cells, one cell at a time, and not in the delimiter row", () => {
    const note = open("Intro.\n\n> | plum | pl |\n> | --- | --- |\n> | x plum | um |");
    expect(note.find.update("plum", false)?.total).toBe(2);
    expect(note.find.hits.map((h) => note.view.state.doc.lineAt(h.from).number)).toEqual([3, 5]);
    expect(note.texts()).toEqual(["plum", "plum"]);
    expect(note.find.update("plum\npl", false)?.total).toBe(0);
    expect(note.find.update("pl um", false)?.total).toBe(0);
    expect(note.find.update("---", false)?.total).toBe(0);
    note.close();
  });

  it("steps through hits and wraps round", () => {
    const note = open("a x\n\nb x\n\nc x");
    note.find.update("x", false);
    expect(note.find.step(1)?.currentIndex).toBe(1);
    expect(note.find.step(1)?.currentIndex).toBe(2);
    expect(note.find.step(1)?.currentIndex).toBe(0);
    expect(note.find.step(-1)?.currentIndex).toBe(2);
    note.find.clear(false);
    expect(note.find.hits).toEqual([]);
    note.close();
  });

  it("counts an entity as the character it shows", () => {
    const note = open("Fish &amp; chips");
    expect(note.find.update("fish & chips", false)?.total).toBe(1);
    expect(note.texts()).toEqual(["Fish &amp; chips"]);
    note.close();
  });
});

describe("find after an edit", () => {
  it("maps hits in later pieces through an edit in an earlier one", async () => {
    const filler = Array.from({ length: 1200 }, (_, i) => `Filler paragraph ${i} with words.`).join("\n\n");
    const note = open(`${filler}\n\nThe needle is here.`);
    expect(note.view.state.field(pieceIndexField).starts.length).toBeGreaterThan(1);
    note.find.update("needle", false);
    const settled = async () => {
      for (
        let k = 0;
        k < 200 && (note.find.hits.length === 0 || note.view.state.field(pieceIndexField).shown.some((s) => !s));
        k++
      )
        await new Promise((r) => setTimeout(r, 5));
    };
    await settled();
    expect(note.texts()).toEqual(["needle"]);
    note.view.dispatch({ changes: { from: 0, insert: "Added at the start. " } });
    await settled();
    expect(note.texts()).toEqual(["needle"]);
    note.close();
  });
});
