// The CommonMark examples (spec.txt of commonmark-spec 0.31.2, copied in
// with its licence), each its own note in the rich editor as it ships:
// opened and closed, every byte stays; one key typed at the note's end
// (where Ctrl+End puts the caret), at the end of the first line of text and
// in the middle of the first word, the file changes by exactly that key, or,
// where the key starts a new block, by the key and the line breaks that set
// the block apart. The few examples where the least change is more than the
// key are listed below, each with the reason.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { parserCtx } from "@milkdown/kit/core";
import type { Node } from "@milkdown/kit/prose/model";
import { Selection, TextSelection } from "@milkdown/kit/prose/state";
import { afterEach, describe, expect, it } from "vitest";
import { richEditorInteractions } from "./interactions";
import { type } from "./interactions/test/richEditor";
import { readNote } from "./markdown/noteCodec";
import { openSavingNote, type SavingNote } from "./test/openNote";

const SPEC = join(__dirname, "../../test/fixtures/commonmark/spec.txt");

// The examples as the package's own reader finds them: fenced by 32
// backticks and "example", the Markdown before the line holding one period,
// "→" standing for a tab.
function examples(): { n: number; text: string }[] {
  const spec = readFileSync(SPEC, "utf8");
  const out: { n: number; text: string }[] = [];
  const fence = /^`{32} example\n([\s\S]*?)^\.\n[\s\S]*?^`{32}$/gm;
  for (let m = fence.exec(spec); m; m = fence.exec(spec))
    out.push({ n: out.length + 1, text: m[1]!.replace(/→/g, "\t") });
  return out;
}

type Where = "end" | "line" | "word";
const KEY = "x";

// Where each edit puts the caret; null when the note has no such place.
const places: Record<Where, (doc: Node) => number | null> = {
  end: (doc) => Selection.atEnd(doc).from,
  line: (doc) => {
    let at: number | null = null;
    doc.descendants((node, pos) => {
      if (at !== null) return false;
      if (!node.isTextblock || node.textContent.length === 0) return true;
      at = pos + 1 + node.content.size;
      node.forEach((k, offset) => {
        const p = pos + 1 + offset;
        if (k.type.name === "hardbreak") at = Math.min(at!, p);
        else if (k.isText && k.text!.includes("\n")) at = Math.min(at!, p + k.text!.indexOf("\n"));
      });
      return false;
    });
    return at;
  },
  word: (doc) => {
    let at: number | null = null;
    doc.descendants((node, pos) => {
      if (at !== null) return false;
      const word = node.isText ? /[\p{L}\p{N}]{2,}/u.exec(node.text!) : null;
      if (word) at = pos + word.index + Math.floor(word[0].length / 2);
      return at === null;
    });
    return at;
  },
};

// The text `saved` has in place of `text`: what was inserted, or a
// description of what else changed.
function change(text: string, saved: string): string {
  let p = 0;
  while (p < text.length && text[p] === saved[p]) p++;
  let s = 0;
  while (s < text.length - p && s < saved.length - p && text[text.length - 1 - s] === saved[saved.length - 1 - s]) s++;
  const gone = text.slice(p, text.length - s);
  const added = saved.slice(p, saved.length - s);
  return gone === "" ? added : `${JSON.stringify(gone)} at ${p} became ${JSON.stringify(added)}`;
}

const unescape = (s: string) => s.replace(/\\([!-/:-@[-`{-~])/g, "$1");
const withKey = (s: string) => s.includes(KEY);
const oneKeyIn = (text: string, keyed: string) => change(text, keyed) === KEY;

// `[t][label]` where the text had `[t']` or `[t'][]`: without the label the
// saved text is the text with the key.
function labelWritten(text: string, saved: string): boolean {
  for (let i = saved.indexOf("]["); i >= 0; i = saved.indexOf("][", i + 1)) {
    const close = saved.indexOf("]", i + 2);
    if (close < 0) continue;
    const shortcut = saved.slice(0, i + 1) + saved.slice(close + 1);
    const collapsed = saved.slice(0, i + 2) + saved.slice(close);
    if (oneKeyIn(text, shortcut) || oneKeyIn(text, collapsed)) return true;
  }
  return false;
}

const AUTOLINK = /<[^<>\s]+>|(?:https?:\/\/|www\.)[^\s<>]+|[\w.+-]+@[\w-]+(?:\.[\w-]+)+/g;

// One autolink `<u>` or bare `u` written `[u'](u)`, u' holding the key.
function inlineForm(text: string, saved: string): boolean {
  for (const m of text.matchAll(AUTOLINK)) {
    const head = text.slice(0, m.index);
    const tail = text.slice(m.index + m[0].length);
    if (!saved.startsWith(head) || !saved.endsWith(tail)) continue;
    const link = /^\[(.+)\]\((.+)\)$/s.exec(saved.slice(head.length, saved.length - tail.length));
    if (!link) continue;
    // Nothing is escaped inside an autolink.
    const url = m[0].replace(/^<|>$/g, "");
    const label = unescape(link[1]!);
    const target = unescape(link[2]!).replace(/^mailto:/i, (p) => (url.toLowerCase().startsWith("mailto:") ? p : ""));
    if (withKey(label) && change(url, label) === KEY && target === url) return true;
  }
  return false;
}

interface Allowed {
  why: string;
  cases: Record<string, string | ((text: string, saved: string) => boolean)>;
  // The saved text does not read back as the document.
  lossy?: boolean;
}

const ALLOWED: Allowed[] = [
  {
    why: "a key inside the text of a shortcut or collapsed reference leaves that text naming no definition: the label is written after it",
    cases: {
      ...Object.fromEntries(
        [
          23, 33, 192, 193, 195, 196, 198, 200, 202, 203, 204, 205, 206, 214, 216, 217, 218, 550, 553, 554, 555, 556,
          557, 558, 559, 561, 562, 566, 568, 593,
        ].map((n) => [`${n} word`, labelWritten]),
      ),
      // The text's "*", literal, is written escaped inside the new label's text.
      "194 word": "[Foo*bar\\]]:my_(url) 'title (with parens)'\n\n[Fxoo\\*bar\\]][Foo*bar\\]]\n",
      "564 word": "[foo*]: /url\n\n*[fxoo\\*][foo*]\n",
    },
  },
  {
    why: "a key inside an autolink's text changes the text, not the address: only an inline link says that",
    cases: {
      ...Object.fromEntries(
        [20, 346, 480, 481, 594, 595, 596, 597, 599, 600, 601, 602, 603, 604, 605, 608, 611, 612].map((n) => [
          `${n} word`,
          inlineForm,
        ]),
      ),
      // An e-mail address found inside text that is not an autolink (`<foo\+@…>`).
      "606 word": "<[fxoo+@bar.example.com](mailto:foo+@bar.example.com)>\n",
    },
  },
  {
    why: "a key right after a bare link would lengthen the link: the link is closed in <...>",
    cases: {
      "611 end": "<https://example.com>x\n",
      "611 line": "<https://example.com>x\n",
      "612 end": "<foo@bar.example.com>x\n",
      "612 line": "<foo@bar.example.com>x\n",
    },
  },
  {
    why: "the key would pair with the text beside it (an emphasis run, a definition's colon, a tag's bracket): the least escape keeps both literal",
    cases: {
      "199 line": "\\[foo]:x\n\n[foo]\n",
      "384 line": "\\_\\_x\nfoo bar__\n",
      "443 end": "*foo*\\*x\n",
      "443 line": "*foo*\\*x\n",
      "455 end": "_foo_\\_x\n",
      "455 line": "_foo_\\_x\n",
      "458 end": "__foo__\\_x\n",
      "458 line": "__foo__\\_x\n",
      "459 end": "_foo_\\___x\n",
      "459 line": "_foo_\\___x\n",
      "621 line": "< a>\\<x\nfoo><bar/ >\n<foo bar=baz\nbim!bop />\n",
    },
  },
  {
    why: "a block after a fence that runs to the end of the note needs the fence closed",
    cases: {
      "126 end": "```\n```\n\nx\n",
      "127 end": "`````\n\n```\naaa\n`````\n\nx\n",
      "137 end": "```\naaa\n    ```\n```\n\nx\n",
      "139 end": "~~~~~~\naaa\n~~~ ~~\n~~~~~~\n\nx\n",
      "237 end": "> ```\nfoo\n```\n```\n\nx\n",
    },
  },
  {
    why: "the key goes into an empty heading with a closing sequence, which needs a space before it to stay one",
    cases: { "79 end": "## \n#\n### x ###\n" },
  },
  {
    why: "an HTML block that the note never closes (`<style` without `</style>`) takes every line after it: the key can only join it",
    cases: { "173 end": '<style\n  type="text/css">\n\nfoo\n\n\nx\n' },
    lossy: true,
  },
];

function allowedFor(key: string): { why: string; check: Allowed["cases"][string]; lossy: boolean } | null {
  for (const a of ALLOWED) if (key in a.cases) return { why: a.why, check: a.cases[key]!, lossy: !!a.lossy };
  return null;
}

let open: SavingNote | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
});

// The editor's blocks, and the blocks `text` reads as, in comparable form
// (trailing empty paragraphs, generated ids and the reference form aside).
function readsAs(note: SavingNote, saved: string): boolean {
  const form = (doc: Node) => {
    const out: string[] = [];
    doc.forEach((b) => out.push(JSON.stringify(b.toJSON()).replace(/"(id|referenceType)":"[^"]*"/g, "")));
    while (out[out.length - 1] === '{"type":"paragraph"}') out.pop();
    return out.join("\n");
  };
  return form(note.ctx.get(parserCtx)(readNote(saved).body)) === form(note.view.state.doc);
}

// Opens the note, checks that opening and closing writes it unchanged (the
// first save also builds the block map, as the idle time after opening
// does), puts the caret and types the key; null when there is no such place.
async function typed(text: string, where: Where) {
  open = await openSavingNote(text, richEditorInteractions);
  expect(open.save(), "opened and closed").toBe(text);
  const { view } = open;
  // Opening restores the caret, which is the first transaction.
  view.dispatch(view.state.tr.setSelection(Selection.atStart(view.state.doc)));
  const at = places[where](view.state.doc);
  if (at === null) return null;
  view.dispatch(view.state.tr.setSelection(TextSelection.near(view.state.doc.resolve(at))));
  const block = view.state.selection.$from.parent;
  const newBlock = block.content.size === 0 || (block.childCount === 1 && block.firstChild!.type.name === "html");
  type(view, KEY);
  const saved = open.save();
  return { saved, reads: readsAs(open, saved), newBlock };
}

describe("the CommonMark examples in the rich editor", () => {
  it.each(examples())("example $n", async ({ n, text }) => {
    for (const where of ["end", "line", "word"] as const) {
      const edit = await typed(text, where);
      await open?.destroy();
      open = null;
      if (!edit) continue;
      const key = `${n} ${where}`;
      const allowed = allowedFor(key);
      if (!allowed?.lossy) expect(edit.reads, `${key}: the saved text reads as the document`).toBe(true);
      if (typeof allowed?.check === "string") expect(edit.saved, `${key}: ${allowed.why}`).toBe(allowed.check);
      else if (allowed) expect(allowed.check(text, edit.saved), `${key}: ${allowed.why}\n${edit.saved}`).toBe(true);
      else if (edit.newBlock) expect(change(text, edit.saved), key).toMatch(/^\n*x\n*$/);
      else expect(change(text, edit.saved), key).toBe(KEY);
    }
  });
});
