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
  RichEditor: ({ filePath, content }: { filePath: string; content: string }) => {
    shown.set(filePath, content.length);
    useEffect(() => {
      mounts.push(`mount ${filePath}`);
      return () => void mounts.push(`unmount ${filePath}`);
    }, [filePath]);
    return <div>rich editor</div>;
  },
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
});
