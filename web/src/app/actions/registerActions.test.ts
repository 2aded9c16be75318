import { TextSelection } from "@milkdown/kit/prose/state";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../../test/fakeHost";
import { setInteractionContext } from "../../editor/interactions/context";
import { richEditor, type TestEditor } from "../../editor/interactions/test/richEditor";
import { actionHooks, type ActionHooks } from "../../shared/hooks";
import { queryClient, queryKeys } from "../../stores/queryClient";
import { useWorkspaceStore } from "../../stores/workspace";
import { actionResults } from "../palette/paletteModel";
import { actionById } from "./actionList";
import { registerActionHandlers } from "./registerActions";
// The long-note editor registers its marks as its module loads.
import "../../editor/long-note/installed";

// Every hook the action list and the search results call. Typed over the
// hooks, so a new one fails to compile here until it is listed.
const EVERY_HOOK: Record<keyof ActionHooks, true> = {
  toggleInlineCode: true,
  formatLongNote: true,
  openDataViewFind: true,
  useInAgent: true,
  useInAgentAvailability: true,
  exportPdf: true,
};

const ctx = { workspace: "/w", agentBridge: null };
let host: FakeHost;
let unregister: (() => void) | null = null;
let editor: TestEditor | null = null;

function openNote(path: string, content: string) {
  useWorkspaceStore.getState().loadSession([{ filePath: path, workspacePath: "/w", scrollPosition: 0 }], 0);
  queryClient.setQueryData(queryKeys.file(path), content);
}

beforeEach(() => {
  host = installFakeHost();
  unregister = registerActionHandlers();
});

afterEach(async () => {
  unregister?.();
  unregister = null;
  await editor?.destroy();
  editor = null;
  queryClient.clear();
  useWorkspaceStore.getState().loadSession([], -1);
  host.remove();
});

describe("the action list's handlers", () => {
  it("has every hook registered once the window is set up", () => {
    const missing = Object.keys(EVERY_HOOK).filter((k) => typeof actionHooks()[k as keyof ActionHooks] !== "function");
    expect(missing).toEqual([]);
  });

  it("enables Export as PDF… with a note open, and it asks where to put the PDF", async () => {
    const row = () => actionResults("export", ctx).find((r) => r.id === "action:export-pdf");
    useWorkspaceStore.getState().loadSession([{ filePath: "/w/Plan.md", workspacePath: "/w", scrollPosition: 0 }], 0);
    expect(row()?.disabled).toBe(true); // not loaded yet
    openNote("/w/Plan.md", "# Plan\n");
    expect(row()?.disabled).toBe(false);
    row()!.execute();
    await expect.poll(() => host.callsOf("choose_pdf_destination"), { timeout: 10_000 }).toHaveLength(1);
    expect(host.callsOf("choose_pdf_destination")[0]).toMatchObject({ name: "Plan.pdf" });
  });

  it("runs Inline Code on the active tab's rich note while the palette holds the focus", async () => {
    editor = await richEditor("one word here");
    setInteractionContext(editor.view, { filePath: "/w/a.md", workspacePath: "/w" });
    openNote("/w/a.md", "one word here\n");
    const { state } = editor.view;
    const from = state.doc.textContent.indexOf("word") + 1;
    editor.view.dispatch(state.tr.setSelection(TextSelection.create(state.doc, from, from + 4)));
    actionById("action:code")!.execute(ctx);
    expect(editor.markdown()).toContain("`word`");
  });
});
