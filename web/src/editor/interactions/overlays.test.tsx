import { afterEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { TextSelection } from "@milkdown/kit/prose/state";
import { ContextMenu, placeMenu, type ContextMenuItem } from "../../shared/ContextMenu";
import { useEditorContextMenuStore } from "./editorContextMenu";
import { caretAt, richEditor, type TestEditor } from "./test/richEditor";
import { TableToolbar, TextToolbar, isButtonActive, toolbarPosition } from "./Toolbars";

let ed: TestEditor | null = null;
afterEach(async () => {
  useEditorContextMenuStore.setState({ view: null });
  await ed?.destroy();
  ed = null;
});

describe("context menu", () => {
  const bounds = { left: 0, top: 0, right: 800, bottom: 600 };
  test.each([
    ["fits", 100, 100, { left: 100, top: 100, transformOrigin: "top left" }],
    ["crosses the right edge", 750, 100, { left: 800 - 4 - 200, top: 100, transformOrigin: "top right" }],
    ["crosses the bottom", 100, 550, { left: 100, top: 600 - 4 - 150, transformOrigin: "bottom left" }],
    [
      "bigger than the window stops 4 px inside the top left",
      10,
      10,
      { left: 4, top: 4, transformOrigin: "bottom right" },
    ],
  ])("%s", (_n, x, y, want) => {
    const big = _n.startsWith("bigger");
    expect(placeMenu(x, y, big ? 900 : 200, big ? 700 : 150, bounds)).toEqual(want);
  });

  test("focus, arrow cycling, Escape returning focus; radio items when one is checked", () => {
    const before = document.createElement("button");
    document.body.appendChild(before);
    before.focus();
    const ran = vi.fn();
    const onClose = vi.fn();
    const items: ContextMenuItem[] = [
      { label: "One", action: ran },
      { divider: true },
      { label: "Two", action: ran, shortcut: "Ctrl+2" },
    ];
    const { unmount } = render(<ContextMenu x={10} y={10} items={items} onClose={onClose} />);
    const menu = screen.getByRole("menu");
    expect(document.activeElement).toBe(menu);
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    expect(document.activeElement?.textContent).toBe("One");
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    expect(document.activeElement?.textContent).toContain("Two");
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    expect(document.activeElement?.textContent).toBe("One");
    fireEvent.keyDown(menu, { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
    expect(document.activeElement).toBe(before);
    unmount();

    render(
      <ContextMenu
        x={0}
        y={0}
        items={[
          { label: "A", checked: true, action: ran },
          { label: "B", checked: false, action: ran },
        ]}
        onClose={onClose}
        onBackdropDoubleClick={ran}
      />,
    );
    expect(screen.getAllByRole("menuitemradio").map((b) => b.getAttribute("aria-checked"))).toEqual(["true", "false"]);
    fireEvent.doubleClick(document.querySelector(".lirn-context-backdrop")!);
    expect(ran).toHaveBeenCalledTimes(1);
    before.remove();
  });

  test("shortcuts written in ⌘ notation are shown in the platform's form", () => {
    const items: ContextMenuItem[] = ["⇧⌘↵", "⌥⌘⌫", "⌥⌘←", "⌘X"].map((shortcut) => ({
      label: shortcut,
      shortcut,
      action: () => {},
    }));
    const { unmount } = render(<ContextMenu x={0} y={0} items={items} onClose={() => {}} />);
    expect([...document.querySelectorAll(".lirn-context-menu__shortcut")].map((e) => e.textContent)).toEqual([
      "Ctrl+Shift+Enter",
      "Ctrl+Alt+Backspace",
      "Ctrl+Alt+←",
      "Ctrl+X",
    ]);
    unmount();
  });

  test("a right click in the editor is ours: default prevented, menu store set", async () => {
    ed = await richEditor("words\n");
    const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 5, clientY: 6 });
    ed.view.dom.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
    expect(useEditorContextMenuStore.getState()).toMatchObject({ view: ed.view, x: 5, y: 6 });
  });
});

describe("floating toolbars", () => {
  test.each([
    ["centred above", { left: 400, right: 500, top: 300, bottom: 320 }, { left: 400, top: 252 }],
    ["clamped 20 px inside the left", { left: 0, right: 10, top: 300, bottom: 320 }, { left: 120, top: 252 }],
    ["at least 44 px below the pane top", { left: 400, right: 500, top: 110, bottom: 130 }, { left: 400, top: 144 }],
  ])("%s", (_n, anchor, want) => {
    expect(toolbarPosition(anchor, { left: 100, top: 100, right: 1100, bottom: 900 }, 100, 38)).toEqual(want);
  });

  test("the text toolbar shows for a selection, marks active buttons and runs commands on the remembered range", async () => {
    ed = await richEditor("some **bold** text\n\n```\ncode\n```\n");
    const view = ed.view;
    vi.spyOn(view, "hasFocus").mockReturnValue(true);
    render(<TextToolbar view={view} />);
    const from = caretAt(view, "bold", "before");
    act(() => view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, from, from + 4))));
    const bold = screen.getByRole("button", { name: "Bold" });
    expect(bold.getAttribute("data-active")).toBe("true");
    expect(isButtonActive(view.state, "italic")).toBe(false);
    act(() => fireEvent.click(screen.getByRole("button", { name: "Italic" })));
    expect(ed.markdown()).toBe("some ***bold*** text\n\n```\ncode\n```\n");
    const c = caretAt(view, "code", "before");
    act(() => view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, c, c + 4))));
    expect(screen.queryByRole("toolbar")).toBeNull();
  });

  test("the table toolbar hides row-above and delete-row in the header and shows the column's alignment", async () => {
    ed = await richEditor("| a | b |\n| - | :-: |\n| c | d |\n");
    const view = ed.view;
    vi.spyOn(view, "hasFocus").mockReturnValue(true);
    render(<TableToolbar view={view} />);
    act(() => void caretAt(view, "b"));
    expect(screen.queryByRole("button", { name: "Add row above" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Delete row" })).toBeNull();
    expect(screen.getByRole("button", { name: "Align column center" }).getAttribute("aria-pressed")).toBe("true");
    act(() => void caretAt(view, "c"));
    expect(screen.getByRole("button", { name: "Add row above" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Align column left" }).getAttribute("aria-pressed")).toBe("true");
  });
});
