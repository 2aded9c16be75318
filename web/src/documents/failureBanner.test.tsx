import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { installMemoryFs } from "../test/memoryFs";
import { queryClient } from "../stores/queryClient";
import { useConflictReviewStore } from "../stores/conflictReview";
import { FailureBanner } from "./FailureBanner";
import {
  autoSaver,
  clearBaseline,
  getCachedContent,
  registerBaseline,
  setCachedContent,
  useExternalChangeStore,
  useSaveStatusStore,
} from ".";

const NOTE = "/w/n.md";

const reply = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });

async function conflicted() {
  const disk = installMemoryFs(installFakeHost(), { [NOTE]: "base" });
  setCachedContent(NOTE, "base");
  await registerBaseline(NOTE, "base");
  disk.external(NOTE, "theirs");
  setCachedContent(NOTE, "mine");
  autoSaver.save(NOTE, "mine");
  await autoSaver.flush();
  render(<FailureBanner filePath={NOTE} />);
  return disk;
}

describe("the failure notice of the active file", () => {
  beforeEach(() => {
    queryClient.clear();
    clearBaseline(NOTE);
    useSaveStatusStore.setState({ failedFiles: {}, conflicts: {} });
    useExternalChangeStore.setState({ pendingExternal: {}, changedFiles: {} });
    useConflictReviewStore.setState({ notices: {}, actions: {}, cards: {}, cardFocus: {} });
  });

  it("a conflict offers the new version, which loads it", async () => {
    await conflicted();
    expect(screen.getByRole("status").textContent).toContain("This note changed while you were writing.");
    fireEvent.click(screen.getByText("Use the new version"));
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull(), { timeout: 5000 });
    expect(useExternalChangeStore.getState().peekExternal(NOTE)?.content).toBe("theirs");
  });

  it("a conflict offers keep mine, which writes the user's text", async () => {
    const disk = await conflicted();
    fireEvent.click(screen.getByText("Keep mine"));
    await waitFor(() => expect(disk.files.get(NOTE)).toBe("mine"), { timeout: 5000 });
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("a deleted note offers to save it again", async () => {
    const disk = installMemoryFs(installFakeHost(), {});
    setCachedContent(NOTE, "still here");
    useSaveStatusStore.getState().markFailed(NOTE, "deleted");
    render(<FailureBanner filePath={NOTE} />);
    expect(screen.getByRole("status").dataset.tone).toBe("error");
    fireEvent.click(screen.getByText("Save it again"));
    await waitFor(() => expect(disk.files.get(NOTE)).toBe("still here"), { timeout: 5000 });
  });

  it("a read-only note: try again writes once the file can be written", async () => {
    const disk = installMemoryFs(installFakeHost(), { [NOTE]: "a" });
    setCachedContent(NOTE, "a");
    await registerBaseline(NOTE, "a");
    disk.failNextWrite("failed to write: Permission denied", "permission");
    setCachedContent(NOTE, "b");
    autoSaver.save(NOTE, "b");
    await autoSaver.flush();
    render(<FailureBanner filePath={NOTE} />);
    expect(screen.getByText("Lirn can’t save this note — the file is read-only.")).toBeTruthy();
    fireEvent.click(screen.getByText("Try again"));
    await waitFor(() => expect(disk.files.get(NOTE)).toBe("b"), { timeout: 5000 });
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("a read-only note in the browser: the bridge's refusal says so and keeps the text until a write goes through", async () => {
    const path = "lirn-bridge://tok/n.md";
    let writable = false;
    const puts: string[] = [];
    vi.stubGlobal("fetch", async (_url: string, init?: RequestInit) => {
      if (init?.method !== "PUT") return reply(200, { fileStatus: "ready", hash: "h", mtime: 5 });
      puts.push(JSON.parse(String(init.body)).content);
      return writable
        ? reply(200, { content: "b", hash: "h2", mtime: 6, fileStatus: "ready" })
        : reply(403, { error: "write-denied", message: "registered file is read-only" });
    });
    try {
      setCachedContent(path, "a");
      await registerBaseline(path, "a");
      setCachedContent(path, "b");
      autoSaver.save(path, "b");
      await autoSaver.flush();
      render(<FailureBanner filePath={path} deletedActions="browser" />);
      expect(screen.getByRole("status").dataset.reason).toBe("permission");
      expect(screen.getByText("Lirn can’t save this note — the file is read-only.")).toBeTruthy();
      expect(getCachedContent(path)).toBe("b");
      writable = true;
      fireEvent.click(screen.getByText("Try again"));
      await waitFor(() => expect(screen.queryByRole("status")).toBeNull(), { timeout: 5000 });
      expect(puts).toEqual(["b", "b"]);
    } finally {
      vi.unstubAllGlobals();
      clearBaseline(path);
    }
  });

  it("a review notice takes the place of the conflict banner", async () => {
    await conflicted();
    useConflictReviewStore.getState().setNotice(NOTE, { phase: "reviewing", count: 2, index: 0, paragraphs: true });
    expect(await screen.findByText("2 paragraphs changed while you were writing.")).toBeTruthy();
    expect(screen.getByText("1 of 2")).toBeTruthy();
  });
});
