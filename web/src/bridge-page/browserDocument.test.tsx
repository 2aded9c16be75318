import { QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  adoptDiskVersion,
  autoSaver,
  bridgeClient,
  bridgePathFor,
  BridgeClientError,
  clearBaseline,
  getBaseline,
  queueFileWrite,
  setCachedContent,
  sha256HexSync,
  useExternalChangeStore,
  useSaveStatusStore,
  type BridgeDocumentBody,
  type BridgeDocumentStatus,
} from "../documents";
import { createQueryClient } from "../stores/queryClient";
import { DocumentSession } from "./BrowserDocumentLayout";
import { flushOnLeave, leaveNeedsConfirmation } from "./pageLeave";
import { navigateToDocument, nextNavigationState, noteLocation, useBrowserNavigationStore } from "./navigation";
import { DocumentPoller, type PollClient } from "./polling";

const reply = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });

afterEach(() => vi.unstubAllGlobals());

describe("the keep-alive write", () => {
  // The JSON body around a content of `bytes` UTF-8 bytes made of two-byte
  // characters, so a UTF-16 count would be half of it.
  const overhead = new TextEncoder().encode(
    JSON.stringify({ content: "", expectedHash: "h", expectedMtime: 1 }),
  ).length;
  const contentOf = (bodyBytes: number) => {
    const bytes = bodyBytes - overhead;
    return "é".repeat(Math.floor(bytes / 2)) + (bytes % 2 ? "a" : "");
  };

  it.each([
    [65_536, true],
    [65_537, false],
  ])("a body of %i bytes is sent: %s", async (bytes, sent) => {
    const fetchMock = vi.fn(async () => reply(200, { hash: "h2", mtime: 2 }));
    vi.stubGlobal("fetch", fetchMock);
    const content = contentOf(bytes);
    expect(content.length).toBeLessThan(40_000);
    const result = bridgeClient.keepAliveWrite("tok", content, { expectedHash: "h", expectedMtime: 1 });
    expect(result !== null).toBe(sent);
    expect(fetchMock).toHaveBeenCalledTimes(sent ? 1 : 0);
    if (sent) {
      expect(await result).toEqual({ hash: "h2", mtime: 2 });
      expect(fetchMock).toHaveBeenCalledWith(
        "/api/docs/tok",
        expect.objectContaining({ method: "PUT", keepalive: true }),
      );
    }
  });

  it("a refused keep-alive write settles quietly", async () => {
    vi.stubGlobal("fetch", async () => reply(409, { error: "stale-write" }));
    expect(await bridgeClient.keepAliveWrite("tok", "x", { expectedHash: "h", expectedMtime: 1 })).toBeNull();
  });
});

describe("navigation between documents", () => {
  beforeEach(() =>
    useBrowserNavigationStore.setState({
      isLirnDoc: false,
      lirnNavIndex: 0,
      highWaterMark: 0,
      canGoBack: false,
      canGoForward: false,
    }),
  );

  it("follows pushes, moves back and forward, and a page that is no document", () => {
    const go = vi.fn((_token: string, state: { lirnNavIndex: number }) => noteLocation("/d/x", state));
    noteLocation("/d/a", null);
    expect(navigateToDocument("b", go)).toBe(true);
    expect(navigateToDocument("c", go)).toBe(true);
    expect(go.mock.calls.map((c) => c[1].lirnNavIndex)).toEqual([1, 2]);
    const steps: [string, unknown, Partial<ReturnType<typeof useBrowserNavigationStore.getState>>][] = [
      ["/d/b", { lirnNavIndex: 1 }, { canGoBack: true, canGoForward: true, highWaterMark: 2 }],
      ["/d/a", { lirnNavIndex: 0 }, { canGoBack: false, canGoForward: true }],
      ["/elsewhere", null, { isLirnDoc: false, canGoBack: false, canGoForward: false, highWaterMark: 2 }],
      ["/d/a", { lirnNavIndex: 0 }, { canGoBack: false, canGoForward: true }],
      ["/d/b", { lirnNavIndex: 1 }, { canGoBack: true, canGoForward: true }],
    ];
    for (const [pathname, state, expected] of steps) {
      noteLocation(pathname, state);
      expect(useBrowserNavigationStore.getState()).toMatchObject(expected);
    }
    // A new push from the middle cuts the forward entries off.
    navigateToDocument("d", go);
    expect(useBrowserNavigationStore.getState()).toMatchObject({
      lirnNavIndex: 2,
      highWaterMark: 2,
      canGoForward: false,
    });
  });

  it("reads a missing or odd position as the first", () => {
    const start = useBrowserNavigationStore.getState();
    for (const state of [null, {}, { lirnNavIndex: -1 }, { lirnNavIndex: 1.5 }, { lirnNavIndex: "2" }])
      expect(nextNavigationState(start, "/d/a", state, false).lirnNavIndex).toBe(0);
  });

  it.each(["", "a/b", "a?b", "a#b"])("refuses the malformed token %j", (token) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const go = vi.fn();
    expect(navigateToDocument(token, go)).toBe(false);
    expect(go).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith("[lirn] refusing to navigate to malformed document token");
    warn.mockRestore();
  });
});

describe("polling the bridge", () => {
  const TOKEN = "tok";
  const PATH = bridgePathFor(TOKEN, "note.md");
  const v1 = "# One\n";
  const h1 = sha256HexSync(v1);
  const status = (
    hash: string | null,
    mtime: number | null,
    fileStatus: "ready" | "deleted" = "ready",
  ): BridgeDocumentStatus => ({
    displayName: "note.md",
    displayPath: "/n/note.md",
    kind: "markdown",
    fileStatus,
    hash,
    mtime,
  });
  const body = (content: string, mtime: number): BridgeDocumentBody => ({
    ...status(sha256HexSync(content), mtime),
    content,
    hash: sha256HexSync(content),
    mtime,
  });

  function client(
    statuses: (BridgeDocumentStatus | Error)[],
    bodies: BridgeDocumentBody[] = [],
  ): PollClient & { reads: number } {
    const c = {
      reads: 0,
      status: async () => {
        const next = statuses.shift()!;
        if (next instanceof Error) throw next;
        return next;
      },
      read: async () => {
        c.reads += 1;
        return bodies.shift()!;
      },
    };
    return c;
  }

  beforeEach(() => {
    clearBaseline(PATH);
    useSaveStatusStore.setState({ failedFiles: {}, conflicts: {} });
    useExternalChangeStore.setState({ pendingExternal: {}, changedFiles: {} });
    adoptDiskVersion(PATH, { content: v1, hash: h1, mtime: 1 });
    setCachedContent(PATH, v1);
  });

  const failure = () => useSaveStatusStore.getState().failedFiles[PATH];

  it("a failed poll needs attention until the next good status, even an unchanged one", async () => {
    const c = client([new BridgeClientError("unavailable", "Failed to fetch"), status(h1, 1)]);
    const poller = new DocumentPoller(TOKEN, PATH, { fileStatus: "ready", hash: h1, mtime: 1 }, c);
    await poller.tick();
    expect(failure()).toMatchObject({ reason: "unknown", detail: "Failed to fetch" });
    await poller.tick();
    expect(failure()).toBeUndefined();
    expect(c.reads).toBe(0);
  });

  it("records a deleted file and an incomplete status", async () => {
    const poller = new DocumentPoller(
      TOKEN,
      PATH,
      { fileStatus: "ready", hash: h1, mtime: 1 },
      client([status(null, null, "deleted"), status(null, 2)]),
    );
    await poller.tick();
    expect(failure()?.reason).toBe("deleted");
    expect(poller.cursor).toEqual({ fileStatus: "deleted", hash: null, mtime: null });
    useSaveStatusStore.setState({ failedFiles: {} });
    await poller.tick();
    expect(failure()).toMatchObject({ reason: "unknown", detail: "Bridge document status was incomplete" });
  });

  it("waits while a write of the document is queued", async () => {
    const v2 = "# Two\n";
    const c = client([status(sha256HexSync(v2), 2)], [body(v2, 2)]);
    const poller = new DocumentPoller(TOKEN, PATH, { fileStatus: "ready", hash: h1, mtime: 1 }, c);
    let release!: () => void;
    const write = queueFileWrite(PATH, () => new Promise<void>((r) => (release = r)));
    await poller.tick();
    expect(c.reads).toBe(0);
    expect(poller.cursor.hash).toBe(h1);
    release();
    await write;
  });

  it("drops a read that a save of this page overtook", async () => {
    const older = "# Older\n";
    const c = client([status(sha256HexSync(older), 2)], [body(older, 2)]);
    const read = c.read;
    c.read = async () => {
      const answer = await read(TOKEN);
      adoptDiskVersion(PATH, { content: "# Newer\n", hash: sha256HexSync("# Newer\n"), mtime: 3 });
      return answer;
    };
    const poller = new DocumentPoller(TOKEN, PATH, { fileStatus: "ready", hash: h1, mtime: 1 }, c);
    await poller.tick();
    expect(useExternalChangeStore.getState().pendingExternal[PATH]).toBeUndefined();
    expect(poller.cursor.hash).toBe(h1);
  });

  it("an outside version reaches a clean editor; differing unsaved text gets a conflict", async () => {
    const v2 = "# Two\n";
    const clean = new DocumentPoller(
      TOKEN,
      PATH,
      { fileStatus: "ready", hash: h1, mtime: 1 },
      client([status(sha256HexSync(v2), 2)], [body(v2, 2)]),
    );
    await clean.tick();
    expect(useExternalChangeStore.getState().pendingExternal[PATH]?.content).toBe(v2);
    expect(clean.cursor).toEqual({ fileStatus: "ready", hash: sha256HexSync(v2), mtime: 2 });

    const v3 = "# Three\n";
    setCachedContent(PATH, "# Mine\n");
    const dirty = new DocumentPoller(TOKEN, PATH, clean.cursor, client([status(sha256HexSync(v3), 3)], [body(v3, 3)]));
    await dirty.tick();
    expect(useSaveStatusStore.getState().conflicts[PATH]?.disk).toEqual({
      content: v3,
      hash: sha256HexSync(v3),
      mtime: 3,
    });
    expect(failure()?.reason).toBe("conflict");
  });
});

describe("loading a document", () => {
  function renderSession() {
    const client = createQueryClient();
    return render(
      <QueryClientProvider client={client}>
        <DocumentSession token="tok" navigate={() => {}} />
      </QueryClientProvider>,
    );
  }

  it.each([
    [
      404,
      { error: "unknown-token" },
      "This link isn't available",
      "Ask your agent to share the file again to get a fresh link.",
      false,
    ],
    [
      410,
      { error: "file-deleted" },
      "This document was moved or deleted",
      "The file this link points to is no longer on disk.",
      true,
    ],
    [
      422,
      { error: "not-text" },
      "This document isn't text",
      "The file this link points to isn't UTF-8 text, so Lirn can't show it.",
      true,
    ],
    [500, { error: "read-failed" }, "Document unavailable", null, true],
  ])("HTTP %i shows its screen", async (status, error, title, hint, retry) => {
    const fetchMock = vi.fn(async () => reply(status, error));
    vi.stubGlobal("fetch", fetchMock);
    renderSession();
    expect(await screen.findByText(title)).toBeTruthy();
    if (hint) expect(screen.getByText(hint)).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Unavailable");
    const button = screen.queryByRole("button", { name: "Retry" });
    expect(button !== null).toBe(retry);
    await new Promise((r) => setTimeout(r, 50));
    expect(fetchMock).toHaveBeenCalledTimes(1);
    if (button) {
      fireEvent.click(button);
      await waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(2));
    }
  });

  it("an unreachable bridge says so and offers Retry", async () => {
    vi.stubGlobal("fetch", async () => Promise.reject(new TypeError("Failed to fetch")));
    renderSession();
    expect(await screen.findByText("Can't reach Lirn")).toBeTruthy();
    expect(screen.getByText("Lirn may be starting up. Try again in a moment.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
  });
});

describe("leaving the page", () => {
  const TOKEN = "tok";
  const PATH = bridgePathFor(TOKEN, "note.md");
  const base = "# Base\n";

  beforeEach(() => {
    clearBaseline(PATH);
    useSaveStatusStore.setState({ failedFiles: {}, conflicts: {} });
    adoptDiskVersion(PATH, { content: base, hash: sha256HexSync(base), mtime: 5 });
  });

  it("sends unsaved text with the baseline precondition, and only unsaved text", async () => {
    const keepAliveWrite = vi.fn(() => Promise.resolve({ hash: "h2", mtime: 6 }));
    setCachedContent(PATH, base);
    expect(flushOnLeave(TOKEN, PATH, { keepAliveWrite })).toBe(false);
    setCachedContent(PATH, "# Base, edited\n");
    autoSaver.save(PATH, "# Base, edited\n");
    expect(flushOnLeave(TOKEN, PATH, { keepAliveWrite })).toBe(true);
    expect(keepAliveWrite).toHaveBeenCalledWith(TOKEN, "# Base, edited\n", {
      expectedHash: sha256HexSync(base),
      expectedMtime: 5,
    });
    expect(autoSaver.pendingPath()).toBeNull();
    // A page that lives on takes the written version as its base.
    await waitFor(() => expect(getBaseline(PATH)).toEqual({ content: "# Base, edited\n", hash: "h2", mtime: 6 }));
  });

  it("sends nothing over a conflict and asks before leaving text too large to send", () => {
    const keepAliveWrite = vi.fn(() => null);
    setCachedContent(PATH, "é".repeat(40_000));
    expect(leaveNeedsConfirmation(PATH)).toBe(true);
    expect(flushOnLeave(TOKEN, PATH, { keepAliveWrite })).toBe(false);
    useSaveStatusStore.getState().recordConflict(PATH, { content: "theirs", hash: "h", mtime: 9 });
    keepAliveWrite.mockClear();
    expect(flushOnLeave(TOKEN, PATH, { keepAliveWrite })).toBe(false);
    expect(keepAliveWrite).not.toHaveBeenCalled();
  });
});
