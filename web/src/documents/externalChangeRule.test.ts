import { beforeEach, describe, expect, it } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { installMemoryFs } from "../test/memoryFs";
import { queryClient } from "../stores/queryClient";
import { computeChangedLines } from "./changedLines";
import {
  applyExternalChange,
  autoSaver,
  clearBaseline,
  defaultExternalChangeOps,
  getBaseline,
  registerBaseline,
  registerPendingEdits,
  setCachedContent,
  useExternalChangeStore,
  useSaveStatusStore,
} from ".";

const NOTE = "/w/note.md";
const ops = () => defaultExternalChangeOps(() => [NOTE]);

async function open(text: string) {
  queryClient.clear();
  clearBaseline(NOTE);
  useSaveStatusStore.setState({ failedFiles: {}, conflicts: {} });
  useExternalChangeStore.setState({ pendingExternal: {}, changedFiles: {} });
  const disk = installMemoryFs(installFakeHost(), { [NOTE]: text });
  setCachedContent(NOTE, text);
  await registerBaseline(NOTE, text);
  return disk;
}

describe("the external-change rule", () => {
  beforeEach(() => autoSaver.discard(NOTE));

  it("our own write (hash equals the baseline) changes nothing", async () => {
    const disk = await open("a");
    setCachedContent(NOTE, "b");
    autoSaver.save(NOTE, "b");
    await autoSaver.flush();
    expect(disk.files.get(NOTE)).toBe("b");
    expect(await applyExternalChange(NOTE, ops())).toBe("unchanged");
    expect(useExternalChangeStore.getState().hasChanges(NOTE)).toBe(false);
  });

  it("reads the file only when its time or size is not the baseline's", async () => {
    const disk = await open("a");
    setCachedContent(NOTE, "b");
    autoSaver.save(NOTE, "b");
    await autoSaver.flush();
    let reads = 0;
    const counting = () => {
      const o = ops();
      return { ...o, readFileContent: (p: string) => (reads++, o.readFileContent(p)) };
    };
    expect(await applyExternalChange(NOTE, counting())).toBe("unchanged");
    expect(reads).toBe(0);
    // Rewritten within the same clock tick: only the size tells.
    disk.files.set(NOTE, "bcd");
    expect(await applyExternalChange(NOTE, counting())).toBe("reflected");
    expect(reads).toBe(1);
    disk.external(NOTE, "xyz");
    expect(await applyExternalChange(NOTE, counting())).toBe("reflected");
    expect(reads).toBe(2);
    expect(getBaseline(NOTE)?.content).toBe("xyz");
  });

  it("a clean editor takes the new version with its changed lines", async () => {
    const disk = await open("one\ntwo\nthree");
    disk.external(NOTE, "one\nTWO\nthree\nfour");
    expect(await applyExternalChange(NOTE, ops())).toBe("reflected");
    expect(queryClient.getQueryData(["file", NOTE])).toBe("one\nTWO\nthree\nfour");
    expect(useExternalChangeStore.getState().changedFiles[NOTE]).toEqual([2, 4]);
    expect(getBaseline(NOTE)?.content).toBe("one\nTWO\nthree\nfour");
  });

  it("a version not taken yet keeps the text and version the editor's text descends from, when a newer one comes", async () => {
    const disk = await open("one");
    const first = getBaseline(NOTE)!;
    disk.external(NOTE, "two");
    expect(await applyExternalChange(NOTE, ops())).toBe("reflected");
    disk.external(NOTE, "three");
    expect(await applyExternalChange(NOTE, ops())).toBe("reflected");
    const pending = useExternalChangeStore.getState().peekExternal(NOTE);
    expect(pending).toMatchObject({ content: "three", replaced: "one", base: first });
  });

  it("a dirty editor whose text differs records a conflict and keeps its text", async () => {
    const disk = await open("base");
    disk.external(NOTE, "theirs");
    // The editor's batched edit arrives through the pending-edits flush.
    const off = registerPendingEdits(NOTE, () => setCachedContent(NOTE, "mine"));
    expect(await applyExternalChange(NOTE, ops())).toBe("conflict");
    off();
    expect(queryClient.getQueryData(["file", NOTE])).toBe("mine");
    expect(useSaveStatusStore.getState().getConflict(NOTE)?.disk.content).toBe("theirs");
    expect(getBaseline(NOTE)?.content).toBe("base");
  });

  it("a dirty editor that typed what the disk now holds only moves the baseline", async () => {
    const disk = await open("base");
    setCachedContent(NOTE, "same");
    disk.external(NOTE, "same");
    expect(await applyExternalChange(NOTE, ops())).toBe("unchanged");
    expect(getBaseline(NOTE)?.content).toBe("same");
    expect(useSaveStatusStore.getState().conflicts).toEqual({});
  });

  it("a deleted file marks the open tab deleted; other read errors only warn", async () => {
    const disk = await open("x");
    disk.remove(NOTE);
    expect(await applyExternalChange(NOTE, ops())).toBe("deleted");
    expect(useSaveStatusStore.getState().failedFiles[NOTE]?.reason).toBe("deleted");
    const warnings: unknown[][] = [];
    const failing = {
      ...ops(),
      readFileContent: async () => Promise.reject("EIO"),
      pathExists: async () => true,
      warn: (...a: unknown[]) => void warnings.push(a),
    };
    expect(await applyExternalChange(NOTE, failing)).toBe("failed");
    expect(warnings[0]?.[0]).toBe("file watcher branch errored for");
  });
});

describe("computeChangedLines", () => {
  it.each([
    ["a\nb", "a\nb", []],
    ["a  \nb", "a\nb\t", []],
    ["a\nb", "a\nc", [2]],
    ["a", "a\nb\nc", [2, 3]],
    ["a\nb\nc", "a", []],
    ["a\r\nb", "a\nB", [2]],
  ])("%j → %j", (oldText, newText, lines) => {
    expect(computeChangedLines(oldText, newText)).toEqual(lines);
  });
});
