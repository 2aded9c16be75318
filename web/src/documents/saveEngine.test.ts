import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { installMemoryFs } from "../test/memoryFs";
import { HostError } from "../host/native";
import { queryClient } from "../stores/queryClient";
import {
  adoptDiskVersion,
  applyExternalChange,
  autoSaver,
  beginApply,
  classifyWriteError,
  clearBaseline,
  computeContentHash,
  defaultExternalChangeOps,
  endApply,
  getBaseline,
  holdSaves,
  heldWrote,
  queueFileWrite,
  registerBaseline,
  releaseSaves,
  resolveConflictKeepMine,
  resolveConflictTakeTheirs,
  saveDeletedFileAgain,
  setCachedContent,
  setFileBackends,
  sha256HexSync,
  useExternalChangeStore,
  useSaveStatusStore,
  writeSave,
  BridgeClientError,
  type FileBackend,
} from ".";
import { knownByteLength } from "./hash";

const NOTE = "/w/note.md";

function reset() {
  queryClient.clear();
  clearBaseline(NOTE);
  setFileBackends({});
  useSaveStatusStore.setState({ failedFiles: {}, conflicts: {}, pulsing: false, lastSavedAt: null });
  useExternalChangeStore.setState({ pendingExternal: {}, changedFiles: {} });
}

async function openNote(text: string) {
  const host = installFakeHost();
  const disk = installMemoryFs(host, { [NOTE]: text });
  setCachedContent(NOTE, text);
  await registerBaseline(NOTE, text);
  return disk;
}

// What an editor does on every edit: cache first, then the autosave.
function type(text: string) {
  setCachedContent(NOTE, text);
  autoSaver.save(NOTE, text);
}

describe("hashing", () => {
  it("the JS digest matches the platform's", async () => {
    for (const text of ["", "abc", "é – 日本語 🙂", "x".repeat(1000)])
      expect(sha256HexSync(text)).toBe(await computeContentHash(text));
    expect(sha256HexSync("abc")).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  });
});

describe("saving", () => {
  beforeEach(reset);
  afterEach(() => vi.useRealTimers());

  it("writes 300 ms after the last edit and moves the baseline", async () => {
    vi.useFakeTimers();
    const disk = await openNote("a");
    type("ab");
    type("abc");
    await vi.advanceTimersByTimeAsync(299);
    expect(disk.writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await autoSaver.flush();
    expect(disk.writes).toEqual([{ path: NOTE, contents: "abc" }]);
    expect(getBaseline(NOTE)?.content).toBe("abc");
    expect(useSaveStatusStore.getState().pulsing).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    expect(useSaveStatusStore.getState().pulsing).toBe(false);
  });

  it("a checked write adopts the answer's hash with the text's size, as a hashed one would", async () => {
    const disk = await openNote("a");
    const text = "é 漢字 🙂 \ud800 end";
    await writeSave(NOTE, text);
    expect(disk.writes).toEqual([{ path: NOTE, contents: text }]);
    const hash = getBaseline(NOTE)?.hash ?? "";
    expect(hash).toBe(sha256HexSync(text));
    expect(knownByteLength(hash)).toBe(new TextEncoder().encode(text).length);
  });

  it("undo back to the saved text writes nothing but still pulses", async () => {
    const disk = await openNote("saved");
    type("saved!");
    type("saved");
    await autoSaver.flush();
    expect(disk.writes).toEqual([]);
    expect(useSaveStatusStore.getState().pulsing).toBe(true);
  });

  it("editing another file writes the first one's pending text at once", async () => {
    const host = installFakeHost();
    const disk = installMemoryFs(host, { "/w/a.md": "", "/w/b.md": "" });
    vi.useFakeTimers();
    autoSaver.save("/w/a.md", "A");
    autoSaver.save("/w/b.md", "B");
    // No timer has run: a's write was queued by the edit of b.
    await queueFileWrite("/w/a.md", async () => {});
    expect(disk.writes.map((w) => w.path)).toEqual(["/w/a.md"]);
    vi.useRealTimers();
    await autoSaver.flush();
    expect(disk.files.get("/w/b.md")).toBe("B");
  });

  it("an identical external rewrite is no conflict and the write goes ahead", async () => {
    const disk = await openNote("one");
    disk.external(NOTE, "two");
    type("two");
    await autoSaver.flush();
    expect(useSaveStatusStore.getState().conflicts).toEqual({});
    type("two more");
    await autoSaver.flush();
    expect(disk.files.get(NOTE)).toBe("two more");
  });

  it("an external change under unsaved edits records a conflict and writes nothing", async () => {
    const disk = await openNote("base");
    disk.external(NOTE, "theirs");
    type("mine");
    await autoSaver.flush();
    expect(disk.files.get(NOTE)).toBe("theirs");
    expect(disk.writes).toEqual([]);
    const s = useSaveStatusStore.getState();
    expect(s.getConflict(NOTE)?.disk.content).toBe("theirs");
    expect(s.failedFiles[NOTE]?.reason).toBe("conflict");
  });

  it("a change that lands after the page's check refuses the write and goes to the review", async () => {
    const disk = await openNote("base");
    disk.beforeNextWrite(() => disk.external(NOTE, "base\nagent"));
    type("mine base");
    await autoSaver.flush();
    expect(disk.files.get(NOTE)).toBe("base\nagent");
    expect(disk.writes).toEqual([]);
    const s = useSaveStatusStore.getState();
    expect(s.getConflict(NOTE)?.disk).toMatchObject({ content: "base\nagent", hash: sha256HexSync("base\nagent") });
    expect(s.failedFiles[NOTE]?.reason).toBe("conflict");
    // Keep mine writes over the version the user saw, and only that one.
    disk.beforeNextWrite(() => disk.external(NOTE, "base\nagent\nagain"));
    await resolveConflictKeepMine(NOTE);
    expect(disk.files.get(NOTE)).toBe("base\nagent\nagain");
    expect(useSaveStatusStore.getState().getConflict(NOTE)?.disk.content).toBe("base\nagent\nagain");
    await resolveConflictKeepMine(NOTE);
    expect(disk.files.get(NOTE)).toBe("mine base");
    expect(getBaseline(NOTE)?.hash).toBe(sha256HexSync("mine base"));
  });

  // The watcher moves the baseline to a new disk version before the editor
  // has taken it in; text the editor offered earlier must never be written
  // under that version's hash.
  it("text offered before the editor took a disk version is never written over it", async () => {
    const seen = () =>
      applyExternalChange(
        NOTE,
        defaultExternalChangeOps(() => [NOTE]),
      );
    const disk = await openNote("base");
    disk.external(NOTE, "base\nagent");
    expect(await seen()).toBe("reflected");
    await queueFileWrite(NOTE, () => writeSave(NOTE, "base typed"));
    expect(disk.files.get(NOTE)).toBe("base\nagent");
    useExternalChangeStore.getState().takeExternal(NOTE);
    await queueFileWrite(NOTE, () => writeSave(NOTE, "base typed\nagent"));
    expect(disk.files.get(NOTE)).toBe("base typed\nagent");
  });

  it("a disk version the editor already holds is its base for the next write", async () => {
    const disk = await openNote("one");
    type("two");
    disk.external(NOTE, "two");
    expect(
      await applyExternalChange(
        NOTE,
        defaultExternalChangeOps(() => [NOTE]),
      ),
    ).toBe("unchanged");
    await autoSaver.flush();
    type("two more");
    await autoSaver.flush();
    expect(useSaveStatusStore.getState().conflicts).toEqual({});
    expect(disk.files.get(NOTE)).toBe("two more");
  });

  it.each([
    ["merged into unsaved text", "mine", "mine\nagent"],
    ["taken by a clean editor", "base", "base\nagent"],
  ])("an autosave pending when a disk version is %s does not undo it", async (_, typed, shown) => {
    vi.useFakeTimers();
    const seen = () =>
      applyExternalChange(
        NOTE,
        defaultExternalChangeOps(() => [NOTE]),
      );
    const disk = await openNote("base");
    // An autosave of the same text is still pending after the last write.
    if (typed === "base") {
      type("base!");
      await autoSaver.flush();
      type("base");
    } else type(typed);
    disk.external(NOTE, "base\nagent");
    const outcome = await seen();
    if (outcome === "conflict") {
      // The editor merges the disk version into what it shows.
      const conflict = useSaveStatusStore.getState().getConflict(NOTE)!;
      adoptDiskVersion(NOTE, conflict.disk);
      useSaveStatusStore.getState().clearConflict(NOTE);
    } else {
      expect(outcome).toBe("reflected");
      useExternalChangeStore.getState().takeExternal(NOTE);
    }
    await vi.advanceTimersByTimeAsync(300);
    await autoSaver.flush();
    expect(disk.files.get(NOTE)).toBe("base\nagent");
    // What the editor shows now is written.
    type(shown);
    await autoSaver.flush();
    expect(disk.files.get(NOTE)).toBe(shown);
  });

  it("text offered while a disk version is applied is saved when applying ends", async () => {
    const disk = await openNote("a");
    beginApply(NOTE);
    await queueFileWrite(NOTE, () => writeSave(NOTE, "partial"));
    await queueFileWrite(NOTE, () => writeSave(NOTE, "whole"));
    expect(disk.writes).toEqual([]);
    endApply(NOTE);
    await autoSaver.flush();
    expect(disk.writes.map((w) => w.contents)).toEqual(["whole"]);
  });

  it("held saves write what the merge makes of the text, and the newest text on release", async () => {
    const disk = await openNote("base");
    holdSaves(NOTE, "base", (text) => (text === "skip" ? null : `safe(${text})`));
    await queueFileWrite(NOTE, () => writeSave(NOTE, "skip"));
    expect(heldWrote(NOTE)).toBe(false);
    await queueFileWrite(NOTE, () => writeSave(NOTE, "mine"));
    expect(disk.files.get(NOTE)).toBe("safe(mine)");
    expect(heldWrote(NOTE)).toBe(true);
    releaseSaves(NOTE);
    await autoSaver.flush();
    expect(disk.files.get(NOTE)).toBe("mine");
  });

  it("two quick saves of one path never overlap, and run in order", async () => {
    let running = 0;
    let most = 0;
    const landed: string[] = [];
    const slow: FileBackend = {
      readFileContent: async () => "",
      getFileMtime: async () => 1,
      pathExists: async () => true,
      writeFileContent: async (_p, text) => {
        running++;
        most = Math.max(most, running);
        await new Promise((r) => setTimeout(r, text === "first" ? 20 : 1));
        landed.push(text);
        running--;
      },
    };
    setFileBackends({ native: slow });
    autoSaver.save(NOTE, "first");
    const first = autoSaver.flush();
    // Once the first write runs; before that the newer text takes its place.
    await vi.waitFor(() => expect(most).toBe(1));
    autoSaver.save(NOTE, "second");
    await Promise.all([first, autoSaver.flush()]);
    expect(most).toBe(1);
    expect(landed).toEqual(["first", "second"]);
  });

  it("saves waiting behind a slow write collapse into one write of the newest text", async () => {
    const landed: string[] = [];
    let release: (() => void) | null = null;
    const slow: FileBackend = {
      readFileContent: async () => "",
      getFileMtime: async () => 1,
      pathExists: async () => true,
      writeFileContent: async (_p, text) => {
        if (text === "first") await new Promise<void>((r) => (release = r));
        landed.push(text);
      },
    };
    setFileBackends({ native: slow });
    autoSaver.save(NOTE, "first");
    const first = autoSaver.flush();
    await vi.waitFor(() => expect(release).not.toBeNull());
    const waits = ["second", "third", "fourth"].map((text) => {
      autoSaver.save(NOTE, text);
      return autoSaver.flush();
    });
    await vi.waitFor(() => expect(landed).toEqual([]));
    release!();
    await Promise.all([first, ...waits]);
    expect(landed).toEqual(["first", "fourth"]);
  });
});

describe("write failures", () => {
  beforeEach(reset);

  // The kind decides, never the text: a folder named "permissions", a
  // translated C library and an untyped error are all read right.
  it.each([
    [new HostError("permission", "failed to write /w/n.md: Permission denied"), "permission"],
    [new HostError("no-space", "failed to write /w/permissions/n.md: No space left on device"), "disk-full"],
    [
      new HostError("no-space", "failed to write /w/n.md: Auf dem Gerät ist kein Speicherplatz mehr verfügbar"),
      "disk-full",
    ],
    [new HostError("not-found", "failed to open /w/n.md: Datei oder Verzeichnis nicht gefunden"), "deleted"],
    [new HostError("busy", "failed to write /w/no space/n.md: Device or resource busy"), "unknown"],
    ["failed to write /w/n.md: Permission denied", "unknown"],
  ])("%s → %s", (error, reason) => {
    expect(classifyWriteError(error)).toBe(reason);
  });

  it("a write error is recorded with its text", async () => {
    const disk = await openNote("a");
    disk.failNextWrite("failed to rename: Permission denied", "permission");
    type("b");
    await autoSaver.flush();
    expect(useSaveStatusStore.getState().failedFiles[NOTE]).toMatchObject({
      reason: "permission",
      detail: "failed to rename: Permission denied",
    });
  });

  it("bridge errors: a conflict keeps the current version, deleted and unknown tokens are deleted", async () => {
    const path = "lirn-bridge://tok/n.md";
    let fail: unknown;
    setFileBackends({
      bridge: {
        readFileContent: async () => "x",
        getFileMtime: async () => 5,
        pathExists: async () => true,
        writeFileContent: async () => {
          throw fail;
        },
      },
    });
    await registerBaseline(path, "x");
    fail = new BridgeClientError("conflict", "changed", 409, { content: "disk", mtime: 6, hash: "h" });
    await writeSave(path, "y");
    expect(useSaveStatusStore.getState().getConflict(path)?.disk.content).toBe("disk");
    fail = new BridgeClientError("unknown-token", "Lirn bridge document token is unknown", 404);
    await writeSave(path, "z");
    const s = useSaveStatusStore.getState();
    expect(s.getConflict(path)).toBeUndefined();
    expect(s.failedFiles[path]?.reason).toBe("deleted");
    clearBaseline(path);
  });
});

describe("resolutions", () => {
  beforeEach(reset);

  async function conflicted() {
    const disk = await openNote("base");
    disk.external(NOTE, "theirs");
    type("mine");
    await autoSaver.flush();
    return disk;
  }

  it("keep mine overwrites the disk version and clears the conflict", async () => {
    const disk = await conflicted();
    await resolveConflictKeepMine(NOTE);
    expect(disk.files.get(NOTE)).toBe("mine");
    expect(useSaveStatusStore.getState().conflicts).toEqual({});
    expect(useSaveStatusStore.getState().failedFiles).toEqual({});
    expect(getBaseline(NOTE)?.content).toBe("mine");
  });

  it("keep mine after another change records the newer version and writes nothing", async () => {
    const disk = await conflicted();
    disk.external(NOTE, "theirs again");
    await resolveConflictKeepMine(NOTE);
    expect(disk.files.get(NOTE)).toBe("theirs again");
    expect(useSaveStatusStore.getState().getConflict(NOTE)?.disk.content).toBe("theirs again");
  });

  it("use the new version loads it into the cache and the editor, and writes nothing", async () => {
    const disk = await conflicted();
    await resolveConflictTakeTheirs(NOTE);
    expect(queryClient.getQueryData(["file", NOTE])).toBe("theirs");
    expect(useExternalChangeStore.getState().takeExternal(NOTE)?.content).toBe("theirs");
    expect(getBaseline(NOTE)?.content).toBe("theirs");
    expect(useSaveStatusStore.getState().conflicts).toEqual({});
    expect(disk.writes).toEqual([]);
  });

  it("use the new version drops a pending autosave of the old text", async () => {
    const disk = await conflicted();
    autoSaver.save(NOTE, "mine, later");
    await resolveConflictTakeTheirs(NOTE);
    await autoSaver.flush();
    expect(disk.files.get(NOTE)).toBe("theirs");
  });

  it("a resolution queued behind a slow autosave lands last", async () => {
    const landed: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    setFileBackends({
      native: {
        readFileContent: async () => "base",
        getFileMtime: async () => 1,
        pathExists: async () => true,
        writeFileContent: async (_p, text) => {
          if (text === "older") await gate;
          landed.push(text);
        },
      },
    });
    setCachedContent(NOTE, "base");
    await registerBaseline(NOTE, "base");
    autoSaver.save(NOTE, "older");
    const autosave = autoSaver.flush();
    setCachedContent(NOTE, "newest");
    useSaveStatusStore.getState().markFailed(NOTE, "deleted");
    const again = saveDeletedFileAgain(NOTE);
    release();
    await Promise.all([autosave, again]);
    expect(landed).toEqual(["older", "newest"]);
  });
});

describe("a file deleted while open", () => {
  beforeEach(reset);

  it("typing never re-creates it; save it again does", async () => {
    const disk = await openNote("kept");
    disk.remove(NOTE);
    type("kept and more");
    await autoSaver.flush();
    expect(disk.files.has(NOTE)).toBe(false);
    expect(useSaveStatusStore.getState().failedFiles[NOTE]?.reason).toBe("deleted");
    type("kept and even more");
    await autoSaver.flush();
    expect(disk.writes).toEqual([]);
    await saveDeletedFileAgain(NOTE);
    expect(disk.files.get(NOTE)).toBe("kept and even more");
    expect(useSaveStatusStore.getState().failedFiles).toEqual({});
    type("after");
    await autoSaver.flush();
    expect(disk.files.get(NOTE)).toBe("after");
  });
});

describe("quitting", () => {
  beforeEach(reset);

  it("the pending autosave and batched edits land before quit_ready is sent", async () => {
    const { installDocumentLayer } = await import("./install");
    const { prepareForQuit } = await import("../shared/quit");
    const { registerPendingEdits } = await import(".");
    installDocumentLayer();
    const host = installFakeHost();
    const disk = installMemoryFs(host, { [NOTE]: "a" });
    setCachedContent(NOTE, "a");
    await registerBaseline(NOTE, "a");
    // An editor that holds its last keystroke until asked.
    const off = registerPendingEdits(NOTE, () => type("a, and the last keystroke"));
    let atReady: string | undefined;
    host.handle("quit_ready", () => void (atReady = disk.files.get(NOTE)));
    await prepareForQuit();
    off();
    expect(atReady).toBe("a, and the last keystroke");
  });
});

describe("a change within one clock tick", () => {
  beforeEach(reset);

  it("is still seen by its size", async () => {
    const disk = await openNote("base");
    // Another program writes in the same millisecond: same time, new size.
    disk.files.set(NOTE, "theirs, longer");
    type("mine");
    await autoSaver.flush();
    expect(disk.files.get(NOTE)).toBe("theirs, longer");
    expect(useSaveStatusStore.getState().getConflict(NOTE)?.disk.content).toBe("theirs, longer");
  });
});
