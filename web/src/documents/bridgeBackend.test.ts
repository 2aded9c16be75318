import { afterEach, describe, expect, it, vi } from "vitest";
import { bridgeBackend, bridgePathFor, bridgeTokenOf, BridgeClientError } from ".";

const PATH = "lirn-bridge://t%2Fk/My-Note.md";

function reply(status: number, body: unknown) {
  return new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });
}

describe("the bridge file backend", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("virtual paths carry the token and the display name", () => {
    expect(bridgePathFor("t/k", "My/Note.md")).toBe("lirn-bridge://t%2Fk/My-Note.md");
    expect(bridgeTokenOf(PATH)).toBe("t/k");
    expect(bridgeTokenOf("lirn-bridge:///x.md")).toBeNull();
    expect(bridgeTokenOf("/w/n.md")).toBeNull();
  });

  it("writes with the precondition and answers the new hash and time", async () => {
    const fetchMock = vi.fn(async () =>
      reply(200, {
        content: "new",
        hash: "h2",
        mtime: 7,
        displayName: "",
        displayPath: "",
        kind: "markdown",
        fileStatus: "ready",
      }),
    );
    vi.stubGlobal("fetch", fetchMock);
    expect(await bridgeBackend.writeFileContent(PATH, "new", { expectedHash: "h1", expectedMtime: 5 })).toEqual({
      hash: "h2",
      mtime: 7,
    });
    expect(fetchMock).toHaveBeenCalledWith(
      "/api/docs/t%2Fk",
      expect.objectContaining({
        method: "PUT",
        body: JSON.stringify({ content: "new", expectedHash: "h1", expectedMtime: 5 }),
      }),
    );
    await expect(bridgeBackend.writeFileContent(PATH, "x")).rejects.toThrow(
      "Bridge writes require expected hash and mtime",
    );
    await expect(bridgeBackend.readFileContent("lirn-bridge://")).rejects.toThrow("Invalid Lirn bridge file path");
  });

  it.each([
    [404, { error: "linked-file-not-found" }, "linked-file-missing", "Linked Markdown file was not found"],
    [404, { error: "unknown-token" }, "unknown-token", "Lirn bridge document token is unknown"],
    [410, { error: "file-deleted" }, "deleted", "Lirn bridge document was deleted"],
    [
      409,
      { error: "stale-write", current: { content: "disk", hash: "h", mtime: 3 } },
      "conflict",
      "Lirn bridge document has changed on disk",
    ],
    [500, { error: "write-failed" }, "http-error", "Lirn bridge request failed with 500"],
  ])("HTTP %i maps to %s", async (status, body, kind, message) => {
    vi.stubGlobal("fetch", async () => reply(status, body));
    const error = await bridgeBackend.readFileContent(PATH).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(BridgeClientError);
    expect(error).toMatchObject({ kind, message, status });
    if (kind === "conflict")
      expect((error as BridgeClientError).current).toEqual({ content: "disk", hash: "h", mtime: 3 });
  });

  it("an unreachable bridge is unavailable; a deleted status means the path is gone", async () => {
    vi.stubGlobal("fetch", async () => Promise.reject(new TypeError("Failed to fetch")));
    await expect(bridgeBackend.getFileMtime(PATH)).rejects.toMatchObject({ kind: "unavailable" });
    vi.stubGlobal("fetch", async () => reply(200, { fileStatus: "deleted", hash: null, mtime: null }));
    expect(await bridgeBackend.pathExists(PATH)).toBe(false);
    vi.stubGlobal("fetch", async () => reply(410, {}));
    expect(await bridgeBackend.pathExists(PATH)).toBe(false);
  });
});
