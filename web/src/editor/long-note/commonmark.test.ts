// The long-note editor over text nobody here wrote: every CommonMark example,
// and the READMEs copied in from installed packages. Opened and closed, a note
// keeps every byte; one key typed at the document's end (Ctrl+End), at the end
// of the first line of text and in the middle of the first word changes only
// that key, except where the key starts a new block (the tables below).
import { EditorSelection, type EditorState } from "@codemirror/state";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { commonMarkExamples } from "../../test/commonmarkExamples";
import { clipboardExtension } from "./clipboard";
import { openLongNoteSession, type LongNoteSession } from "./session";
import { buildShownText, shownToDoc } from "./shownText";
import { press, settle, type } from "./test/user";

type Place = "end" | "line" | "word";
const PLACES: Place[] = ["end", "line", "word"];
const KEY = "Z";

// A document that ends with an object (a rule, a table, an image-only
// paragraph) has its end in the gap after it: the key starts a paragraph there.
const NEW_PARAGRAPH: Record<Place, number[]> = {
  // rules
  end: [11, 43, 50, 53, 54, 77, 85, 88, 92, 94, 98, 99, 100, 101, 115, 234].concat(
    // image-only paragraphs
    [520, 572, 574, 575, 578, 580, 581],
  ),
  // an image-only paragraph is its first and last line
  line: [520, 572, 574, 575, 578, 580, 581],
  word: [],
};
// A link whose destination runs on to the next line: the first line's end lies
// inside the hidden run, so the caret stands at its start, after the link text.
const AT_EDGE: Partial<Record<Place, Record<number, number>>> = { line: { 510: 5 } };

let session: LongNoteSession | null = null;
afterEach(() => {
  session?.close();
  session = null;
});

async function openNote(text: string) {
  const saves: string[] = [];
  const parent = document.body.appendChild(document.createElement("div"));
  session = openLongNoteSession({
    parent,
    filePath: `/w/example-${Math.random().toString(36).slice(2)}.md`,
    workspacePath: "/w",
    initial: text,
    save: (t) => saves.push(t),
    clipboard: clipboardExtension(),
  });
  await settle();
  const s = session;
  return {
    view: s.view,
    close: () => {
      s.close();
      session = null;
      parent.remove();
      return saves;
    },
  };
}

// Where a user puts the caret: Ctrl+End, a click at the end of the first line
// that shows text, a click in the middle of the first word on screen.
function target(state: EditorState, place: Place): number | null {
  if (place === "end") return state.doc.length;
  const shown = buildShownText(state, 0);
  if (place === "line") {
    const at = shown.text.search(/\S/);
    const doc = at < 0 ? null : shownToDoc(shown, at, at + 1, 0);
    return doc ? state.doc.lineAt(doc.from).to : null;
  }
  const word = /[\p{L}\p{N}]{2,}/u.exec(shown.text);
  if (!word) return null;
  const mid = word.index + Math.floor(word[0].length / 2);
  return shownToDoc(shown, mid, mid + 1, 0)?.from ?? null;
}

// The file text with `insert` at document offset `at` (line ends as the file has them).
function withKey(file: string, doc: string, at: number, insert: string): string {
  const eol = file.includes("\r\n") ? "\r\n" : "\n";
  const plain = eol === "\n" ? file : file.replaceAll("\r\n", "\n");
  const body = plain.replace(/\n+$/, "");
  const head = body.length - doc.length;
  expect(body.slice(head)).toBe(doc);
  const out = body.slice(0, head + at) + insert + body.slice(head + at) + plain.slice(body.length);
  return eol === "\n" ? out : out.replaceAll("\n", eol);
}

async function check(text: string, id: number | string, expectedAt: (place: Place, doc: string, at: number) => string) {
  const opened = await openNote(text);
  const closed = opened.close();
  expect(closed, "open and close writes nothing").toEqual([]);
  for (const place of PLACES) {
    const n = await openNote(text);
    const doc = n.view.state.doc.toString();
    const at = target(n.view.state, place);
    if (at === null) {
      n.close();
      continue;
    }
    if (place === "end") press(n.view, "End", { ctrl: true });
    else n.view.dispatch({ selection: EditorSelection.cursor(at), userEvent: "select.pointer" });
    await settle();
    type(n.view, KEY);
    await settle();
    const saves = n.close();
    expect(saves.at(-1), `${id}, ${place}`).toBe(expectedAt(place, doc, at));
  }
}

describe("the CommonMark examples in the long-note editor", () => {
  it.each(commonMarkExamples().map((e) => [e.number, e.markdown] as const))("example %i", async (number, text) => {
    await check(text, number, (place, doc, at) => {
      if (NEW_PARAGRAPH[place].includes(number)) return withKey(text, doc, doc.length, "\n\n" + KEY);
      return withKey(text, doc, AT_EDGE[place]?.[number] ?? at, KEY);
    });
  });
});

const REAL = join(__dirname, "../../../test/fixtures/real");
// READMEs that end with a table.
const ENDS_WITH_OBJECT = ["jridgewell-resolve-uri-README.md"];

describe("READMEs nobody here wrote, in the long-note editor", () => {
  const names = readdirSync(REAL)
    .filter((f) => f.endsWith(".md"))
    .sort();
  it.each(names)("%s", async (name) => {
    const text = readFileSync(join(REAL, name), "utf8");
    await check(text, name, (place, doc, at) =>
      place === "end" && ENDS_WITH_OBJECT.includes(name)
        ? withKey(text, doc, doc.length, "\n\n" + KEY)
        : withKey(text, doc, at, KEY),
    );
  });
});
