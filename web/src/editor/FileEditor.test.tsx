// The editor picked for a file stays mounted while its text changes: a note
// that grows past the size that defers the first mount keeps its editor.
import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor } from "@testing-library/react";
import { useEffect } from "react";
import { describe, expect, test, vi } from "vitest";
import { setCachedContent } from "../documents";
import { queryClient } from "../stores/queryClient";
import { FileEditor } from "./FileEditor";

const mounts: string[] = [];
const shown = new Map<string, number>();

vi.mock("./RichEditor", () => ({
  RichEditor: ({
    filePath,
    content,
    onUnreadable,
  }: {
    filePath: string;
    content: string;
    onUnreadable?: () => void;
  }) => {
    shown.set(filePath, content.length);
    useEffect(() => {
      mounts.push(`mount ${filePath}`);
      if (content.startsWith("unreadable")) onUnreadable?.();
      return () => void mounts.push(`unmount ${filePath}`);
    }, [filePath]); // eslint-disable-line react-hooks/exhaustive-deps
    return <div>rich editor</div>;
  },
}));
vi.mock("./long-note/LongNoteEditor", () => ({ LongNoteEditor: () => <div>long-note editor</div> }));
vi.mock("./largeNotes/SourceNoteView", () => ({
  SourceNoteView: ({ notice }: { notice?: string }) => <div>source view: {notice}</div>,
}));

const renderEditor = (path: string) =>
  render(
    <QueryClientProvider client={queryClient}>
      <FileEditor filePath={path} workspacePath="/w" active />
    </QueryClientProvider>,
  );

describe("FileEditor", () => {
  test("a note of 80,000 characters mounts its editor after the loading state", async () => {
    const path = "/w/large.md";
    setCachedContent(path, "x".repeat(80_010) + "\n");
    renderEditor(path);
    expect(screen.queryByText("rich editor")).toBeNull();
    expect(await screen.findByText("rich editor")).toBeTruthy();
  });

  test("a note growing past 80,000 characters keeps its mounted editor", async () => {
    const path = "/w/growing.md";
    setCachedContent(path, "x".repeat(79_990) + "\n");
    renderEditor(path);
    expect(await screen.findByText("rich editor")).toBeTruthy();
    act(() => setCachedContent(path, "x".repeat(80_010) + "\n"));
    await waitFor(() => expect(shown.get(path)).toBe(80_011));
    expect(mounts.filter((m) => m.endsWith(path))).toEqual([`mount ${path}`]);
  });

  test("a note nested past the rich editor's bounds opens in the long-note editor, saying why", async () => {
    const path = "/w/nested.md";
    setCachedContent(path, "> ".repeat(40) + "deep\n");
    renderEditor(path);
    expect(await screen.findByText("long-note editor")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toMatch(/^Opened in the long-note editor: .*40 levels deep/);
  });

  test("a long hostile note is measured under the loading state, then shown as plain text", async () => {
    const path = "/w/quotes.md";
    setCachedContent(path, ">".repeat(100_000) + " deep\n");
    renderEditor(path);
    expect(screen.queryByText(/source view/)).toBeNull();
    expect((await screen.findByText(/source view/)).textContent).toMatch(/Shown as plain text: .*100,000 levels/);
  });

  test("a note the rich editor cannot read goes to the long-note editor", async () => {
    const path = "/w/unreadable.md";
    setCachedContent(path, "unreadable\n");
    renderEditor(path);
    expect(await screen.findByText("long-note editor")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe(
      "Opened in the long-note editor: the rich editor could not read it.",
    );
  });
});
