// Versions from disk and save conflicts reaching an open rich note. Each is
// taken once the note is wholly read, no apply of the file is in flight and
// no input-method composition runs, one at a time.
import { isApplying, useExternalChangeStore, useSaveStatusStore } from "../documents";
import { logWarn } from "../shared/log";
import type { EditorLifetime } from "./editorLifetime";
import { flash } from "./externalFlash";
import type { NoteParts } from "./markdown/noteCodec";
import { resumeFromMarkers, startRichMerge, takeExternalVersion, type RichMergeHost } from "./merge/richMerge";

// An apply in flight or a merge running is over within a few frames: look again after this.
const RETRY_MS = 50;

export class DiskVersionIntake {
  private merging = false;
  // The disk version whose conflict was taken, so it is not merged twice.
  private handled: string | null = null;

  constructor(
    private readonly host: RichMergeHost,
    private readonly shell: HTMLElement,
    private readonly life: EditorLifetime,
    private readonly loading: () => boolean,
    private readonly setParts: (parts: NoteParts) => void,
  ) {
    life.onEnd(useExternalChangeStore.subscribe(this.takeExternal));
    life.onEnd(useSaveStatusStore.subscribe(this.takeConflict));
  }

  // Takes what came in while the note was being read.
  settle = (): void => {
    this.takeExternal();
    this.takeConflict();
    resumeFromMarkers(this.host);
  };

  private afterComposition(run: () => void): void {
    const { view } = this.host;
    if (!view.composing) return run();
    view.dom.addEventListener("compositionend", () => this.life.later(run, 0), { once: true });
  }

  private readonly takeExternal = (): void => {
    const { filePath } = this.host;
    if (this.life.disposed || this.loading()) return;
    if (!useExternalChangeStore.getState().peekExternal(filePath)) return;
    if (isApplying(filePath)) return this.life.later(this.takeExternal, RETRY_MS);
    this.afterComposition(() => {
      if (this.merging) return this.life.later(this.takeExternal, RETRY_MS);
      const version = useExternalChangeStore.getState().takeExternal(filePath);
      if (!version) return;
      this.merging = true;
      void takeExternalVersion(this.host, version)
        .then((r) => {
          if (this.life.disposed) return;
          this.setParts(r.parts);
          if (r.outcome === "applied" || r.outcome === "merged" || r.outcome === "review") flash(this.shell);
          resumeFromMarkers(this.host);
        })
        .catch((e) => logWarn("taking the disk version failed", e))
        .finally(() => this.mergeDone());
    });
  };

  private readonly takeConflict = (): void => {
    const { filePath } = this.host;
    if (this.life.disposed || this.merging || this.loading()) return;
    const conflict = useSaveStatusStore.getState().getConflict(filePath);
    if (!conflict) {
      this.handled = null;
      return;
    }
    if (conflict.disk.hash === this.handled) return;
    if (isApplying(filePath)) return this.life.later(this.takeConflict, RETRY_MS);
    this.merging = true;
    this.afterComposition(() => {
      const disk = useSaveStatusStore.getState().getConflict(filePath)?.disk;
      if (!disk) {
        this.merging = false;
        return;
      }
      this.handled = disk.hash;
      void startRichMerge(this.host, disk)
        .then((outcome) => {
          if (outcome === "merged" || outcome === "review") flash(this.shell);
          if (outcome === "skipped" || outcome === "busy") this.handled = null;
        })
        .catch((e) => logWarn("merge failed", e))
        .finally(() => this.mergeDone());
    });
  };

  private mergeDone(): void {
    this.merging = false;
    this.life.later(this.takeConflict, 0);
  }
}
