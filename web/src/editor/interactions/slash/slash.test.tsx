import { afterEach, describe, expect, test } from "vitest";
import { render, screen, act } from "@testing-library/react";
import { caretAt, press, richEditor, type, type TestEditor } from "../test/richEditor";
import { SlashMenu, slashPlacement } from "./SlashMenu";
import { useSlashMenuStore } from "./slashStore";
import { installFakeHost } from "../../../test/fakeHost";

let ed: TestEditor | null = null;
afterEach(async () => {
  await ed?.destroy();
  ed = null;
  useSlashMenuStore.setState({ open: false, view: null, suppressed: false });
});

const ids = () => useSlashMenuStore.getState().groups.flatMap((g) => g.commands.map((c) => c.id));
const categories = () => useSlashMenuStore.getState().groups.map((g) => g.category);

describe("slash menu", () => {
  test.each([
    ["/ta", true],
    ["x /ta", true],
    ["a/", false],
    ["a/ta", false],
    ["/ta b", false],
  ])("typing %j opens it: %s", async (typed, opens) => {
    ed = await richEditor("start\n");
    caretAt(ed.view, "start");
    type(ed.view, " ");
    type(ed.view, typed);
    expect(useSlashMenuStore.getState().open).toBe(opens);
    if (opens) expect(ids()).toContain("table");
  });

  test("inside a table the table group comes first and block commands are hidden; header rows hide row-above and delete-row", async () => {
    ed = await richEditor("| a | b |\n| - | - |\n| c | d |\n");
    caretAt(ed.view, "c");
    type(ed.view, " /");
    expect(categories()[0]).toBe("Table");
    expect(ids()).toEqual(expect.arrayContaining(["table-add-row-above", "table-delete-row", "bold"]));
    expect(ids()).not.toContain("table");
    expect(ids()).not.toContain("heading-1");
    expect(ids()).not.toContain("horizontal-rule");

    caretAt(ed.view, "a");
    type(ed.view, " /");
    expect(ids()).not.toContain("table-add-row-above");
    expect(ids()).not.toContain("table-delete-row");
    expect(ids()).toContain("table-add-row-below");
  });

  test("outside a table no table command shows; Enter runs the focused command after deleting the query", async () => {
    ed = await richEditor("x\n");
    caretAt(ed.view, "x", "before");
    type(ed.view, "/h2");
    expect(ids()).toEqual(["heading-2"]);
    press(ed.view, "Enter");
    expect(useSlashMenuStore.getState().open).toBe(false);
    expect(ed.markdown()).toBe("## x\n");
  });

  test("arrows move the focus, clamped; Escape keeps it closed until the next input", async () => {
    ed = await richEditor("x\n");
    caretAt(ed.view, "x");
    type(ed.view, " /list");
    const count = ids().length;
    for (let i = 0; i < count + 3; i++) press(ed.view, "ArrowDown");
    expect(useSlashMenuStore.getState().focused).toBe(count - 1);
    press(ed.view, "ArrowUp");
    expect(useSlashMenuStore.getState().focused).toBe(count - 2);
    press(ed.view, "Escape");
    expect(useSlashMenuStore.getState().open).toBe(false);
    ed.view.dom.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
    expect(useSlashMenuStore.getState().open).toBe(false);
    type(ed.view, "s");
    expect(useSlashMenuStore.getState().open).toBe(true);
  });

  test("no match shows the query in the message", async () => {
    ed = await richEditor("x\n");
    render(<SlashMenu context={{ filePath: "/n.md", workspacePath: "/" }} />);
    caretAt(ed.view, "x");
    act(() => type(ed!.view, " /zzz"));
    expect(screen.getByText('No commands match "zzz".')).toBeTruthy();
    expect(ed.view.dom.parentElement?.getAttribute("data-slash-open")).toBe("true");
  });
});

describe("shortcuts shown", () => {
  // Headings are Ctrl+Alt+digit: Ctrl+digit switches tabs.
  test.each([
    [
      "linux",
      {
        "heading-1": "Ctrl+Alt+1",
        "heading-4": "Ctrl+Alt+4",
        bold: "Ctrl+B",
        "bullet-list": "Ctrl+Shift+8",
        link: "Ctrl+K",
      },
    ],
    ["mac", { "heading-1": "⌘+⌥+1", bold: "⌘+B", "bullet-list": "⌘+⇧+8" }],
  ] as const)("on %s the slash menu shows keys in the platform's form", async (platform, want) => {
    const host = installFakeHost(platform);
    try {
      ed = await richEditor("x\n");
      const { container, unmount } = render(<SlashMenu context={{ filePath: "/n.md", workspacePath: "/" }} />);
      caretAt(ed.view, "x");
      act(() => type(ed!.view, " /"));
      const shown = Object.fromEntries(
        [...container.ownerDocument.querySelectorAll(".slash-menu__item")].map((el) => [
          el.getAttribute("data-command"),
          el.querySelector(".slash-menu__shortcut")?.textContent ?? null,
        ]),
      );
      for (const [id, keys] of Object.entries(want)) expect(shown[id], id).toBe(keys);
      unmount();
    } finally {
      host.remove();
    }
  });
});

describe("slash menu placement", () => {
  const win = { left: 0, top: 0, right: 1200, bottom: 800 };
  const pane = { left: 100, top: 50, right: 1100, bottom: 800 };
  test.each([
    ["room below", { left: 300, top: 100, right: 300, bottom: 120 }, false, 420],
    ["little room below flips", { left: 300, top: 700, right: 300, bottom: 720 }, true, 420],
    ["tight both ways keeps the minimum", { left: 300, top: 200, right: 300, bottom: 220 }, false, 420],
  ])("%s", (_n, caret, above, max) => {
    const p = slashPlacement(caret, pane, win);
    expect(p.above).toBe(above);
    expect(p.maxHeight).toBeLessThanOrEqual(max);
    expect(p.maxHeight).toBeGreaterThanOrEqual(180);
  });
  test("kept 16 px inside the pane", () => {
    expect(slashPlacement({ left: 1090, top: 100, right: 1090, bottom: 120 }, pane, win).left).toBe(1100 - 16 - 292);
    expect(slashPlacement({ left: 0, top: 100, right: 0, bottom: 120 }, pane, win).left).toBe(116);
  });
});
