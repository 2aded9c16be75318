// The window's file-drop session: native drag events in, overlay state out,
// and on drop the documents, workspace or images are opened or inserted.
import { useEffect } from "react";
import { fs } from "../host/fs";
import { isDesktopHost, listenAsync } from "../host/native";
import { currentWindow } from "../host/window";
import { logWarn } from "../shared/log";
import { showBanner } from "../stores/banner";
import { useOverlayStore } from "../stores/overlay";
import { selectWorkspace } from "../workspace/libraryActions";
import { openDocuments } from "../workspace/openDocument";
import {
  classifyDrop,
  inspectPath,
  pagePoint,
  type Classification,
  type DropContext,
  type InspectedEntry,
} from "./dropModel";
import { useDropStore } from "./dropStore";
import { imageDropTargetAt } from "../editor/figures/images/imageTargets";

const DRAG_DROP_EVENT = "lirn://drag-drop";

export interface DragDropPayload {
  type: "enter" | "over" | "drop" | "leave";
  paths?: string[];
  position?: { x: number; y: number };
}

function dropContext(point: { x: number; y: number } | null): DropContext {
  const o = useOverlayStore.getState();
  const target = point ? imageDropTargetAt(point) : null;
  return {
    blockingModalOpen: o.settingsOpen || o.helpSheetOpen || o.whatsNewOpen,
    transientOverlayOpen: o.commandPaletteOpen,
    overActiveEditor: target !== null,
    activeDocumentHasWorkspace: !!target?.workspacePath,
  };
}

const toFrontEndPath = (p: string) => p.replace(/\/+$/, "") || "/";

export interface DropControllerDeps {
  scaleFactor(): Promise<number>;
  statter: { stat(p: string): Promise<{ isFile: boolean; isDirectory: boolean }>; exists(p: string): Promise<boolean> };
}

export function createDropController(deps: DropControllerDeps) {
  const store = useDropStore;
  let entries: InspectedEntry[] = [];
  let pointSeq = 0;
  let executing = false;

  const computePoint = async (position: { x: number; y: number } | undefined) => {
    const mine = ++pointSeq;
    const scale = await deps.scaleFactor().catch(() => 1);
    if (mine !== pointSeq) return null;
    return position ? pagePoint(position, scale) : null;
  };
  const inspect = (paths: string[]) => Promise.all(paths.map((p) => inspectPath(p, deps.statter)));

  const cancel = () => {
    if (!executing) store.getState().clear();
  };

  async function execute(c: Classification, point: { x: number; y: number } | null): Promise<void> {
    switch (c.kind) {
      case "images": {
        const target = point ? imageDropTargetAt(point) : null;
        const inserted = target ? await target.insertImages(c.paths, point!) : 0;
        if (!inserted) showBanner("Couldn’t insert dropped images");
        return;
      }
      case "documents": {
        if (c.dismissTransientOverlay) useOverlayStore.getState().closeCommandPalette();
        await openDocuments(c.paths);
        return;
      }
      case "workspace":
        if (c.dismissTransientOverlay) useOverlayStore.getState().closeCommandPalette();
        selectWorkspace(c.path);
        return;
      case "rejected":
        showBanner(c.label);
    }
  }

  async function onEvent(e: DragDropPayload): Promise<void> {
    const paths = (e.paths ?? []).filter((p) => typeof p === "string").map(toFrontEndPath);
    try {
      if (e.type === "enter") {
        if (!executing) store.getState().clear();
        const token = store.getState().begin(paths, null);
        const point = await computePoint(e.position);
        if (store.getState().token !== token) return;
        if (point) store.getState().updatePoint(token, point);
        entries = await inspect(paths);
        if (store.getState().token !== token) return;
        store.getState().resolve(token, classifyDrop(entries, dropContext(store.getState().point)));
      } else if (e.type === "over") {
        const s = store.getState();
        if (s.phase === "idle" || s.phase === "executing") return;
        const token = s.token;
        const point = await computePoint(e.position);
        if (!point || !store.getState().updatePoint(token, point)) return;
        if (store.getState().phase === "hovering")
          store.getState().resolve(token, classifyDrop(entries, dropContext(point)));
      } else if (e.type === "leave") {
        cancel();
      } else if (e.type === "drop") {
        let s = store.getState();
        const token = s.phase === "idle" || s.phase === "executing" ? s.begin(paths, null) : s.token;
        executing = true;
        try {
          const point = await computePoint(e.position);
          if (store.getState().token !== token) return;
          if (point) store.getState().updatePoint(token, point);
          const fresh = await inspect(paths.length > 0 ? paths : store.getState().paths);
          if (store.getState().token !== token) return;
          const c = classifyDrop(fresh, dropContext(point));
          s = store.getState();
          if (!s.resolve(token, c) || !store.getState().claim(token)) return;
          await execute(c, point);
        } finally {
          executing = false;
          store.getState().clear(token);
          entries = [];
        }
      }
    } catch (error) {
      executing = false;
      store.getState().clear();
      logWarn("native file drop failed:", error);
      showBanner("Couldn’t open dropped items");
    }
  }

  return { onEvent, cancel };
}

let generation = 0;

export function useFileDrop(pathname: string, ready: boolean): void {
  useEffect(() => {
    if (!ready || !isDesktopHost()) return;
    const mine = ++generation;
    const controller = createDropController({ scaleFactor: () => currentWindow.scaleFactor(), statter: fs });
    let off: (() => void) | null = null;
    let disposed = false;
    listenAsync<DragDropPayload>(DRAG_DROP_EVENT, (p) => void controller.onEvent(p)).then(
      (unlisten) => {
        if (disposed || mine !== generation) unlisten();
        else off = unlisten;
      },
      (error) => logWarn("native file-drop listener unavailable:", error),
    );
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && controller.cancel();
    const onBlur = () => controller.cancel();
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("blur", onBlur);
    return () => {
      disposed = true;
      off?.();
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("blur", onBlur);
      controller.cancel();
    };
  }, [ready]);

  useEffect(() => {
    const s = useDropStore.getState();
    if (s.phase !== "executing") s.reset();
  }, [pathname]);
}
