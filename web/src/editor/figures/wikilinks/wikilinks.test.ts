import { TextSelection } from "@milkdown/kit/prose/state";
import { afterEach, describe, expect, it } from "vitest";
import { useWorkspaceStore } from "../../../stores/workspace";
import { installFakeHost, type FakeHost } from "../../../test/fakeHost";
import { openNote, type OpenNote } from "../../test/openNote";
import { findWikilinks, newNoteName, WIKILINK_PATTERN } from "./wikilinkTargets";
import { openWikilinkTarget } from "./wikilinkPlugin";

let open: OpenNote | null = null;
let host: FakeHost | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
  host?.remove();
  host = null;
});

const tree = {
  entries: [
    {
      name: "notes",
      path: "/w/notes",
      isDirectory: true,
      children: [{ name: "Project Plan.md", path: "/w/notes/Project Plan.md", isDirectory: false }],
    },
    { name: "Today.md", path: "/w/Today.md", isDirectory: false },
  ],
  toolDirs: [],
};

describe("wikilinks in the rich editor", () => {
  it("hide their syntax except where the selection is, and follow edits", async () => {
    open = await openNote("See [[Project Plan|the plan]] and [[Today]].\n\n`[[not a link]]`\n");
    const view = open.view;
    const links = () =>
      [...view.dom.querySelectorAll(".lirn-wikilink")].map((e) => [
        e.textContent,
        e.getAttribute("data-wikilink-target"),
      ]);
    expect(links()).toEqual([
      ["the plan", "Project Plan"],
      ["Today", "Today"],
    ]);
    expect([...view.dom.querySelectorAll(".lirn-wikilink__syntax")].map((e) => e.textContent)).toEqual([
      "[[Project Plan|",
      "]]",
      "[[",
      "]]",
    ]);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 8)));
    expect(links()[0]).toEqual(["[[Project Plan|the plan]]", "Project Plan"]);
    view.dispatch(view.state.tr.insertText("Also [[New One]] ", 1));
    expect(links().map((l) => l[1])).toEqual(["New One", "Project Plan", "Today"]);
  });

  it.each([
    ["New Note", "New Note.md"],
    ["a/b: c?", "b- c-.md"],
    ["...", "Untitled.md"],
    ["data.csv", "data.csv"],
  ])("a new note for %j is %j", (target, name) => {
    expect(newNoteName(target)).toBe(name);
  });

  it("opening matches a workspace file case-insensitively, else creates the note beside the current one", async () => {
    host = installFakeHost();
    const created: string[] = [];
    host.handle("read_workspace_tree", () => tree);
    host.handle("plugin:fs|exists", (a) => created.includes(String(a.path)));
    host.handle("plugin:fs|write_text_file", (a) => {
      created.push(String(a.path));
      return null;
    });
    expect(await openWikilinkTarget("project plan", "/w/Today.md", "/w")).toBe("/w/notes/Project Plan.md");
    expect(await openWikilinkTarget("New Note", "/w/notes/Project Plan.md", "/w")).toBe("/w/notes/New Note.md");
    expect(created).toEqual(["/w/notes/New Note.md"]);
    expect(host.callsOf("plugin:fs|write_text_file")[0]).toMatchObject({ createNew: true, contents: "" });
    const tabs = useWorkspaceStore.getState().openTabs.map((t) => t.filePath);
    expect(tabs).toEqual(expect.arrayContaining(["/w/notes/Project Plan.md", "/w/notes/New Note.md"]));
  });
});

describe("finding wikilinks", () => {
  // What the pattern finds, match by match.
  const byPattern = (text: string) =>
    [...text.matchAll(new RegExp(WIKILINK_PATTERN))]
      .filter((m) => m[1]!.trim())
      .map((m) => ({
        from: m.index,
        to: m.index + m[0].length,
        target: m[1]!.trim(),
        label: m[2]?.trim() || m[1]!.trim(),
      }));
  const found = (text: string) =>
    findWikilinks(text).map(({ from, to, target, label }) => ({ from, to, target, label }));

  it("finds what the pattern finds in texts of brackets, bars and words", () => {
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    for (let n = 0; n < 3000; n++) {
      const text = Array.from(
        { length: 1 + Math.floor(random() * 24) },
        () => "[[]]|a \n"[Math.floor(random() * 8)],
      ).join("");
      expect(found(text), JSON.stringify(text)).toEqual(byPattern(text));
    }
    const text = "see [[Plan]], [[ Notes/Today | the day ]], [[a[b]], [[x|]], [[|y]] and [[ ]]";
    expect(found(text)).toEqual(byPattern(text));
    expect(findWikilinks("[[Plan|the plan]]")[0]).toMatchObject({
      labelFrom: 7,
      labelTo: 15,
      text: "[[Plan|the plan]]",
    });
  });
});
