// One save of a text, run inside the path's write queue.
import { adoptOwnText, getBaseline, refreshBaseline, takeCount, takenHash } from "./baselines";
import { deferWhileApplying } from "./applyState";
import { useExternalChangeStore } from "./externalChanges";
import { backendFor, StaleWriteError, type FileBackend } from "./backend";
import { computeContentHash, knownByteLength, noteByteLength, utf8ByteLength } from "./hash";
import { noteHeldWrite, passThroughHold } from "./holds";
import { failureOf, useSaveStatusStore } from "./saveStatus";
import { recordWriteError } from "./writeErrors";

// Stores the baseline of a text just written. `hash` may be asked for only
// when the backend's answer did not carry the written file's hash.
export async function adoptWritten(
  backend: FileBackend,
  path: string,
  text: string,
  hash: string | (() => Promise<string>),
  result: void | { hash: string; mtime: number },
): Promise<void> {
  if (result) {
    noteByteLength(result.hash, utf8ByteLength(text));
    adoptOwnText(path, { mtime: result.mtime, hash: result.hash, content: text });
    return;
  }
  const mtime = await backend.getFileMtime(path);
  if (mtime !== null)
    adoptOwnText(path, { mtime, hash: typeof hash === "string" ? hash : await hash(), content: text });
}

// `takes`: the editor's count of taken versions when it offered the text.
export async function writeSave(path: string, text: string, takes?: number): Promise<void> {
  if (deferWhileApplying(path, text, takes)) return;
  // The editor took a disk version in after offering this text: what it shows
  // now holds both, and it offers that itself. Written, this would undo the
  // version.
  if (takes !== undefined && takes !== takeCount(path)) return;
  // A disk version the editor has not taken yet is already the baseline, but
  // this text does not hold it: written now it would undo that version. The
  // editor saves again once it has merged it.
  if (useExternalChangeStore.getState().peekExternal(path)) return;
  // A file deleted under the editor stays deleted until the user says so.
  if (failureOf(path)?.reason === "deleted") return;
  const held = passThroughHold(path, text);
  if (held === null) return;
  const fileText = held ?? text;
  const store = useSaveStatusStore.getState();
  const backend = backendFor(path);
  let baseline = getBaseline(path);
  // The baseline keeps its text: the same text means nothing to write.
  if (baseline?.content === fileText) {
    store.markSaved();
    return;
  }
  // Hashed only where a check needs it: handing a long text to the hashing
  // worker copies it on the page's thread, and a checked write's answer
  // carries the written file's hash anyway.
  let hashing: Promise<string> | null = null;
  const ownHash = () => (hashing ??= computeContentHash(fileText));
  if (baseline) {
    try {
      let mtime: number | null;
      let sizeChanged = false;
      if (backend.getFileStat) {
        const stat = await backend.getFileStat(path);
        mtime = stat?.mtime ?? null;
        sizeChanged =
          stat !== null && stat.size !== (knownByteLength(baseline.hash) ?? utf8ByteLength(baseline.content));
      } else mtime = await backend.getFileMtime(path);
      if (mtime !== null && (mtime !== baseline.mtime || sizeChanged)) {
        const disk = await backend.readFileContent(path);
        const diskHash = await computeContentHash(disk);
        if (diskHash !== baseline.hash && diskHash !== (await ownHash())) {
          store.recordConflict(path, { content: disk, mtime, hash: diskHash });
          return;
        }
        const seen = { mtime, hash: diskHash, content: disk };
        if (diskHash === (await ownHash())) adoptOwnText(path, seen);
        else refreshBaseline(path, seen);
        baseline = getBaseline(path);
      } else if (mtime === null && !(await backend.pathExists(path))) {
        // Gone since it was opened: writing would bring it back.
        store.clearConflict(path);
        store.markFailed(path, "deleted", "The file is no longer on disk");
        return;
      }
    } catch {
      // the check is best effort; the write below reports real failures
    }
  }
  try {
    const precondition = baseline
      ? { expectedHash: takenHash(path) ?? baseline.hash, expectedMtime: baseline.mtime }
      : undefined;
    const result = await backend.writeFileContent(path, fileText, precondition);
    await adoptWritten(backend, path, fileText, ownHash, result);
    noteHeldWrite(path);
    store.clearFailed(path);
    store.markSaved();
  } catch (error) {
    // Someone wrote exactly this text meanwhile: nothing to review.
    if (error instanceof StaleWriteError && error.current && error.current.hash === (await ownHash())) {
      adoptOwnText(path, error.current);
      store.clearFailed(path);
      store.markSaved();
      return;
    }
    recordWriteError(path, error, "Auto-save failed:");
  }
}
