// One pending save for the whole window, written 300 ms after the last edit;
// starting to edit another file writes the first one's text at once.
import { normalizePath, renamedPath } from "../shared/paths";
import { setDeferredSaver } from "./applyState";
import { takeCount } from "./baselines";
import { setReleaseSaver } from "./holds";
import { failureOf } from "./saveStatus";
import { allWritesSettled, queueFileWrite } from "./writeQueue";
import { writeSave } from "./writeSave";

const AUTOSAVE_DELAY_MS = 300;

class AutoSaver {
  // `takes`: how many disk versions the editor had taken in when it offered
  // the text; by write time it may have taken a newer one.
  private pending: { path: string; text: string; takes: number } | null = null;
  // Saves queued behind a write of their path and not started yet, by path:
  // a newer text replaces the one waiting instead of writing both.
  private waiting = new Map<string, { path: string; text: string; takes: number; done: Promise<void> }>();
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly delayMs = AUTOSAVE_DELAY_MS) {}

  save(path: string, text: string, takes: number = takeCount(path)): void {
    if (failureOf(path)?.reason === "deleted") return;
    if (this.pending && normalizePath(this.pending.path) !== normalizePath(path)) void this.writePending();
    this.pending = { path, text, takes };
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.writePending();
    }, this.delayMs);
  }

  // Resolves once the pending save and every write queued before it ended.
  async flush(): Promise<void> {
    await this.writePending();
    await allWritesSettled();
  }

  pendingPath(): string | null {
    return this.pending?.path ?? null;
  }

  // The pending text's file was renamed on disk (or lies in a renamed
  // folder): it is written under the new path, never the old one.
  follow(oldPath: string, newPath: string): void {
    if (this.pending) this.pending = { ...this.pending, path: renamedPath(this.pending.path, oldPath, newPath) };
  }

  // Forgets a pending save of the path (its text was replaced by a resolution).
  discard(path: string): void {
    if (!this.pending || normalizePath(this.pending.path) !== normalizePath(path)) return;
    this.pending = null;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private writePending(): Promise<void> {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const job = this.pending;
    this.pending = null;
    if (!job) return Promise.resolve();
    const key = normalizePath(job.path);
    const queued = this.waiting.get(key);
    if (queued && queued.path === job.path) {
      queued.text = job.text;
      queued.takes = job.takes;
      return queued.done;
    }
    const entry = { path: job.path, text: job.text, takes: job.takes, done: Promise.resolve() };
    this.waiting.set(key, entry);
    entry.done = queueFileWrite(job.path, () => {
      if (this.waiting.get(key) === entry) this.waiting.delete(key);
      return writeSave(entry.path, entry.text, entry.takes);
    });
    return entry.done;
  }
}

export const autoSaver = new AutoSaver();

setDeferredSaver((path, text, takes) => autoSaver.save(path, text, takes));
setReleaseSaver((path, text) => autoSaver.save(path, text));
