import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { TextSelection } from "@milkdown/kit/prose/state";
import { installFakeHost } from "../../test/fakeHost";
import { useBannerStore } from "../../stores/banner";
import { queryKeys } from "../../stores/queryClient";
import { useWorkspaceStore } from "../../stores/workspace";
import { setInteractionContext } from "../interactions/context";
import { useLinkEditorStore, useWikilinkPickerStore } from "../interactions/popupStores";
import { caretAt, press, richEditor, type, type TestEditor } from "../interactions/test/richEditor";
import { runEditorCommand } from "../interactions/commands";
import { followLink, setLinkFollower } from "./followLink";
import { linkClickPlugin } from "./linkClickPlugin";
import { LinkPopups } from "./LinkPopups";
import { canFollowLink, normalizeLink } from "../../documents/linkTargets";
import { placePopup } from "./placement";
import { rankWikilinkNotes } from "./wikilinkRanking";
import { setWikilinkOpener, wikilinkAt } from "./wikilinkOpener";
import { findWikilinkNote, openWikilinkTarget, wikilinkFileName } from "./wikilinkTarget";

// jsdom has no hit testing; ProseMirror's own mousedown asks for it.
if (!document.elementFromPoint) document.elementFromPoint = () => null;

let ed: TestEditor | null = null;
afterEach(async () => {
  cleanup();
  useWikilinkPickerStore.getState().close();
  useWikilinkPickerStore.setState({ dismissedFrom: null });
  useLinkEditorStore.getState().close();
  await ed?.destroy();
  ed = null;
  setWikilinkOpener(null);
});

function withPopups(files: string[] = []) {
  const client = new QueryClient();
  client.setQueryData(
    queryKeys.directory("/w"),
    files.map((path) => ({ path, name: path.split("/").pop(), isDirectory: false })),
  );
  return render(
    <QueryClientProvider client={client}>
      <LinkPopups />
    </QueryClientProvider>,
  );
}

async function noteEditor(body: string, file = "/w/n.md") {
  ed = await richEditor(body);
  ed.view.updateState(ed.view.state.reconfigure({ plugins: [...ed.view.state.plugins, linkClickPlugin()] }));
  setInteractionContext(ed.view, { filePath: file, workspacePath: "/w" });
  return ed;
}

describe("link destinations", () => {
  test.each([
    ["example.com/docs?q=1", "https://example.com/docs?q=1"],
    ["  https://x.org  ", "https://x.org"],
    ["mailto:a@b.c", "mailto:a@b.c"],
    ["notes/plan.md", "notes/plan.md"],
    ["plan.md#goals", "plan.md#goals"],
    ["   ", null],
  ])("%j is stored as %j", (typed, stored) => expect(normalizeLink(typed)).toBe(stored));

  test.each([
    ["https://x.org", true],
    ["mailto:a@b.c", true],
    ["tel:+4912345", true],
    ["javascript:alert(1)", false],
    ["JavaScript:alert(1)", false],
    ["data:text/html,x", false],
    ["file:///etc/passwd.md", false],
    ["sub/other.md", true],
    ["../up.markdown#part", true],
    ["picture.png", false],
    ["/abs/path.md", false],
    ["a%00b.md", false],
  ])("%j can be followed: %s", (href, want) => expect(canFollowLink(href, "/w/n.md")).toBe(want));

  test("placement goes below the anchor, flips above at the bottom, and stays inside the window", () => {
    const view = { width: 800, height: 600 };
    const size = { width: 360, height: 176 };
    expect(placePopup({ left: 100, top: 90, bottom: 110 }, size, view)).toEqual({
      left: 100,
      top: 118,
      placement: "below",
    });
    expect(placePopup({ left: 700, top: 500, bottom: 520 }, size, view)).toEqual({
      left: 800 - 360 - 12,
      top: 500 - 8 - 176,
      placement: "above",
    });
    expect(placePopup({ left: 0, top: 10, bottom: 20 }, size, view).left).toBe(12);
    expect(placePopup(null, size, view)).toEqual({ left: 220, top: 120, placement: "below" });
  });
});

describe("link editor", () => {
  test("a selected bare domain is pre-filled and applied as an https link", async () => {
    await noteEditor("visit example.com/path now\n");
    withPopups();
    const from = caretAt(ed!.view, "example.com/path", "before");
    ed!.view.dispatch(ed!.view.state.tr.setSelection(TextSelection.create(ed!.view.state.doc, from, from + 16)));
    act(() => runEditorCommand("link", ed!.view));
    const dialog = screen.getByRole("dialog", { name: "Add link" });
    expect((screen.getByPlaceholderText("URL or workspace path") as HTMLInputElement).value).toBe("example.com/path");
    expect(screen.queryByText("Remove")).toBeNull();
    fireEvent.keyDown(dialog, { key: "Enter" });
    expect(ed!.markdown()).toBe("visit [example.com/path](https://example.com/path) now\n");
    expect(useLinkEditorStore.getState().open).toBe(false);
  });

  test("changing only the destination of a bold link keeps the bold markers", async () => {
    await noteEditor("a [**bold**](old.md) b\n");
    withPopups();
    caretAt(ed!.view, "bo");
    act(() => runEditorCommand("link", ed!.view));
    screen.getByRole("dialog", { name: "Edit link" });
    const link = screen.getByPlaceholderText("URL or workspace path") as HTMLInputElement;
    expect(link.value).toBe("old.md");
    expect((screen.getByPlaceholderText("Link text") as HTMLInputElement).value).toBe("bold");
    fireEvent.change(link, { target: { value: "new.md" } });
    fireEvent.click(screen.getByText("Update"));
    expect(ed!.markdown()).toBe("a **[bold](new.md)** b\n");
  });

  test("a destination with a space is written in angle brackets", async () => {
    await noteEditor("see here\n");
    withPopups();
    const from = caretAt(ed!.view, "here", "before");
    ed!.view.dispatch(ed!.view.state.tr.setSelection(TextSelection.create(ed!.view.state.doc, from, from + 4)));
    act(() => runEditorCommand("link", ed!.view));
    fireEvent.change(screen.getByPlaceholderText("URL or workspace path"), {
      target: { value: "my notes/plan (v2).md" },
    });
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Enter" });
    expect(ed!.markdown()).toBe("see [here](<my notes/plan (v2).md>)\n");
  });

  test("Remove unlinks the text, Cancel and an emptied link change nothing", async () => {
    await noteEditor("a [word](x.md) b\n");
    withPopups();
    caretAt(ed!.view, "wo");
    act(() => runEditorCommand("link", ed!.view));
    fireEvent.click(screen.getByText("Cancel"));
    expect(ed!.markdown()).toBe("a [word](x.md) b\n");
    await act(() => new Promise((r) => setTimeout(r, 130)));
    caretAt(ed!.view, "wo");
    act(() => runEditorCommand("link", ed!.view));
    fireEvent.change(screen.getByPlaceholderText("URL or workspace path"), { target: { value: " " } });
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Enter" });
    expect(ed!.markdown()).toBe("a [word](x.md) b\n");
    await act(() => new Promise((r) => setTimeout(r, 130)));
    caretAt(ed!.view, "wo");
    act(() => runEditorCommand("link", ed!.view));
    fireEvent.click(screen.getByText("Remove"));
    expect(ed!.markdown()).toBe("a word b\n");
  });
});

describe("following links from the editor", () => {
  const anchor = (text: string) => [...ed!.view.dom.querySelectorAll("a")].find((a) => a.textContent === text)!;

  test("Ctrl+press opens a note link in a tab and swallows the click; a missing note shows the banner", async () => {
    const host = installFakeHost();
    host.handle("plugin:fs|exists", () => true);
    host.handle("resolve_markdown_link", ({ targetPath }) => (targetPath === "/w/sub/other.md" ? targetPath : null));
    useWorkspaceStore.getState().loadSession([], -1);
    await noteEditor("go [there](sub/other.md) or [nowhere](gone.md) or [self](n.md)\n");
    fireEvent.mouseDown(anchor("there"), { ctrlKey: true, button: 0 });
    await vi.waitFor(() =>
      expect(useWorkspaceStore.getState().openTabs.map((t) => t.filePath)).toEqual(["/w/sub/other.md"]),
    );
    fireEvent.click(anchor("there"), { ctrlKey: true, button: 0 });
    await new Promise((r) => setTimeout(r, 10));
    expect(host.callsOf("resolve_markdown_link")).toHaveLength(1);
    expect(useLinkEditorStore.getState().open).toBe(false);

    fireEvent.mouseDown(anchor("nowhere"), { ctrlKey: true, button: 0 });
    await vi.waitFor(() =>
      expect(useBannerStore.getState().banner).toMatchObject({
        primary: "Linked file not found",
        secondary: "gone.md",
      }),
    );

    host.handle("resolve_markdown_link", ({ targetPath }) => targetPath);
    fireEvent.mouseDown(anchor("self"), { ctrlKey: true, button: 0 });
    await vi.waitFor(() => expect(host.callsOf("resolve_markdown_link")).toHaveLength(3));
    expect(useWorkspaceStore.getState().openTabs).toHaveLength(1);
  });

  test("web links go to the opener; a javascript: link is never followed", async () => {
    const host = installFakeHost();
    await noteEditor("[web](https://example.org/a) [bad](javascript:alert(1))\n");
    fireEvent.mouseDown(anchor("web"), { ctrlKey: true, button: 0 });
    await vi.waitFor(() => expect(host.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://example.org/a" }]));
    const bad = anchor("bad");
    if (bad) {
      fireEvent.mouseDown(bad, { ctrlKey: true, button: 0 });
      fireEvent.click(bad, { ctrlKey: true, button: 0 });
    }
    await new Promise((r) => setTimeout(r, 10));
    expect(
      host.calls.filter((c) => c.cmd !== "plugin:opener|open_url" || c.args.url !== "https://example.org/a"),
    ).toEqual([]);
  });

  test("in a browser, web links open in a new tab without an opener; a page's own follower takes note links", async () => {
    delete window.__LIRN__;
    const open = vi.spyOn(window, "open").mockReturnValue({} as Window);
    expect(await followLink("https://example.org", "lirn-bridge://tok/n.md")).toBe(true);
    expect(open).toHaveBeenCalledWith("https://example.org", "_blank", "noopener,noreferrer");
    const follow = vi.fn(async () => {});
    setLinkFollower({ canFollow: (href) => href.endsWith(".md"), follow });
    try {
      await noteEditor("[next](next.md) [pic](p.png)\n", "lirn-bridge://tok/n.md");
      fireEvent.mouseDown(anchor("next"), { ctrlKey: true, button: 0 });
      fireEvent.mouseDown(anchor("pic"), { ctrlKey: true, button: 0 });
      expect(follow).toHaveBeenCalledTimes(1);
      expect(follow).toHaveBeenCalledWith("next.md");
    } finally {
      setLinkFollower(null);
      open.mockRestore();
    }
  });

  test("a plain click opens the link editor over the whole link", async () => {
    installFakeHost();
    await noteEditor("a [one **two** three](x.md) b\n");
    fireEvent.click(anchor("one two three") ?? ed!.view.dom.querySelector("a")!, { button: 0 });
    await vi.waitFor(() => expect(useLinkEditorStore.getState().open).toBe(true));
    const s = useLinkEditorStore.getState();
    expect(s).toMatchObject({
      initialHref: "x.md",
      initialLabel: "one two three",
      editingExisting: true,
      filePath: "/w/n.md",
    });
    expect(ed!.view.state.doc.textBetween(s.from, s.to)).toBe("one two three");
  });

  test("Ctrl+press on wikilink text hands its target to the wikilink opener", async () => {
    const opened = vi.fn(async () => {});
    setWikilinkOpener(opened);
    expect(wikilinkAt("see [[Plan#Goals|the plan]] now", 8)).toBe("Plan");
    expect(wikilinkAt("see [[Plan]] now", 2)).toBeNull();
    await noteEditor("see [[Plan]] now\n");
    const pos = caretAt(ed!.view, "Pl");
    vi.spyOn(ed!.view, "posAtCoords").mockReturnValue({ pos, inside: -1, affinity: 0 } as never);
    fireEvent.mouseDown(ed!.view.dom.querySelector("p")!, { ctrlKey: true, button: 0 });
    expect(opened).toHaveBeenCalledWith("Plan", "/w/n.md", "/w");
  });
});

describe("wikilink picker", () => {
  test.each([
    // pro.md and projects.md are both prefixes (80) in tree order; the recent
    // improve.md (40 + 20) ties my-project.md's word prefix (60) and comes first.
    ["pro", ["/w/projects.md", "/w/pro.md", "/w/a/improve.md", "/w/my-project.md"]],
    ["", ["/w/a/improve.md"]],
    ["zzz", []],
  ])("query %j ranks %j", (query, want) => {
    const tree = ["/w/a/improve.md", "/w/my-project.md", "/w/projects.md", "/w/pro.md", "/w/other.md"];
    expect(rankWikilinkNotes(query, tree, ["/w/a/improve.md"]).map((r) => r.path)).toEqual(want);
  });

  test("a recent file's bonus lifts it over a better plain match", () => {
    const tree = ["/w/plan.md", "/w/x/planning.md"];
    expect(rankWikilinkNotes("plan", tree, ["/w/x/planning.md"]).map((r) => r.path)).toEqual([
      "/w/x/planning.md",
      "/w/plan.md",
    ]);
  });

  test("typing [[pro lists notes, two of one name show their folders, Enter inserts the focused one", async () => {
    await noteEditor("x\n");
    withPopups(["/w/a/plan.md", "/w/b/plan.md", "/w/projects.md", "/w/notes.md"]);
    vi.spyOn(ed!.view, "hasFocus").mockReturnValue(true);
    caretAt(ed!.view, "x");
    act(() => type(ed!.view, " [[pla"));
    const dialog = screen.getByRole("dialog", { name: "Insert wikilink" });
    const items = [...dialog.querySelectorAll(".wikilink-picker__item")];
    expect(items.map((i) => i.querySelector(".wikilink-picker__item-parent")?.textContent)).toEqual(["a", "b"]);
    act(() => press(ed!.view, "ArrowDown"));
    expect(dialog.querySelector('[data-focused="true"] .wikilink-picker__item-parent')?.textContent).toBe("b");
    act(() => press(ed!.view, "Enter"));
    expect(ed!.markdown()).toBe("x [[plan]]\n");
    expect(useWikilinkPickerStore.getState().open).toBe(false);
  });

  test("Escape closes the inline picker and it stays closed at that [[ while typing on", async () => {
    await noteEditor("x\n");
    withPopups(["/w/projects.md"]);
    vi.spyOn(ed!.view, "hasFocus").mockReturnValue(true);
    caretAt(ed!.view, "x");
    act(() => type(ed!.view, " [[pro"));
    expect(useWikilinkPickerStore.getState()).toMatchObject({ open: true, query: "pro" });
    act(() => press(ed!.view, "Escape"));
    act(() => type(ed!.view, "j"));
    expect(useWikilinkPickerStore.getState().open).toBe(false);
    expect(screen.getByRole("dialog", { name: "Insert wikilink" }).dataset.closing).toBe("true");
  });

  test("the slash picker searches with its own input and shows an empty list", async () => {
    await noteEditor("x\n");
    withPopups(["/w/alpha.md"]);
    caretAt(ed!.view, "x");
    act(() => runEditorCommand("wikilink", ed!.view));
    const input = screen.getByPlaceholderText("Search notes to link...");
    fireEvent.change(input, { target: { value: "nothing" } });
    expect(screen.getByText("No notes found")).toBeTruthy();
    fireEvent.change(input, { target: { value: "alp" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(ed!.markdown()).toBe("x[[alpha]]\n");
  });
});

describe("opening a wikilink's note", () => {
  const notes = ["/w/Plan.md", "/w/a/Ideas.markdown", "/w/b/plan.md", "/w/b/deep/Goals.md", "/w/pic.png"];
  test.each([
    ["plan", "/w/x.md", "/w/Plan.md"],
    ["PLAN", "/w/b/n.md", "/w/b/plan.md"],
    ["ideas", "/w/x.md", "/w/a/Ideas.markdown"],
    ["Ideas.md", "/w/x.md", "/w/a/Ideas.markdown"],
    ["b/deep/goals", "/w/x.md", "/w/b/deep/Goals.md"],
    ["pic", "/w/x.md", null],
    ["missing", "/w/x.md", null],
  ])("%j from %s finds %s", (target, from, want) => expect(findWikilinkNote(target, notes, "/w", from)).toBe(want));

  test.each([
    ["New Note", "New Note.md"],
    ["a/b: c?", "a-b- c-.md"],
    ["../../etc/passwd", "etc-passwd.md"],
    ["  ", "Untitled.md"],
  ])("%j is created as %j", (target, name) => expect(wikilinkFileName(target)).toBe(name));

  test("a wikilink to no note creates it beside the current one and opens it", async () => {
    const host = installFakeHost();
    const written: unknown[] = [];
    host.handle("plugin:fs|write_text_file", (args) => void written.push(args));
    host.handle("plugin:fs|exists", () => true);
    useWorkspaceStore.getState().loadSession([], -1);
    const { queryClient } = await import("../../stores/queryClient");
    queryClient.setQueryData(queryKeys.directory("/w"), [
      {
        name: "sub",
        path: "/w/sub",
        isDirectory: true,
        children: [{ name: "n.md", path: "/w/sub/n.md", isDirectory: false }],
      },
    ]);
    await openWikilinkTarget("New Note", "/w/sub/n.md", "/w");
    expect(written).toEqual([{ path: "/w/sub/New Note.md", contents: "", createNew: true }]);
    expect(useWorkspaceStore.getState().openTabs.map((t) => t.filePath)).toEqual(["/w/sub/New Note.md"]);
    queryClient.clear();
  });
});
