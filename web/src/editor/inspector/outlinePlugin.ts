// Publishes a rich note's headings to the outline, follows the scroll to
// mark the heading being read, and scrolls to a heading chosen there.
import { Plugin, PluginKey, type Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { Node as PMNode } from "@milkdown/kit/prose/model";
import { QuietTimer } from "../../shared/quietTimer";
import { blockWindowKey } from "../largeNotes/blockWindow";
import { textEditOf } from "../textEdit";
import { activeHeadingIndexOf, ACTIVE_LINE, type OutlineHeading } from "./outline";
import { dropOutline, publishOutline, useOutlineStore } from "./outlineStore";

// Counts the changes that may have changed the headings: typing in a block
// that is no heading leaves them as they are, only later in the note.
const outlineKey = new PluginKey<number>("lirn-outline");

function mayChangeHeadings(tr: Transaction): boolean {
  if (!tr.docChanged) return false;
  const typed = textEditOf(tr);
  return !typed || typed.$from.node(1).type.name === "heading";
}

// A long note's block window around a chosen heading: four blocks before it
// to 28 after; then the scroll is corrected on the next frames.
const WINDOW_BEFORE = 4;
const WINDOW_AFTER = 28;
const MAX_CORRECTIONS = 8;
const CLOSE_ENOUGH_PX = 4;
// Typing moves the headings by a line at most: the heading being read is
// looked for again once the typing pauses, not in every key's frame.
const FOLLOW_AFTER_EDIT_MS = 150;
// A chosen heading stays the active one while the view scrolls to it, so the
// scroll's own events do not pick another; a smooth scroll is over well
// within this.
const HOLD_CHOSEN_MS = 900;

function headingsOf(doc: PMNode): { headings: OutlineHeading[]; positions: number[]; blocks: number[] } {
  const headings: OutlineHeading[] = [];
  const positions: number[] = [];
  const blocks: number[] = [];
  doc.forEach((node, offset, i) => {
    if (node.type.name !== "heading") return;
    headings.push({ level: Number(node.attrs.level) || 1, text: node.textContent, index: headings.length });
    positions.push(offset);
    blocks.push(i);
  });
  return { headings, positions, blocks };
}

const sameHeadings = (a: OutlineHeading[], b: OutlineHeading[]) =>
  a.length === b.length && a.every((h, i) => h.level === b[i]!.level && h.text === b[i]!.text);

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

export function outlinePlugin(filePath: string, paneOf: (view: EditorView) => HTMLElement | null): Plugin {
  return new Plugin<number>({
    key: outlineKey,
    state: {
      init: () => 0,
      apply: (tr, changes) => (mayChangeHeadings(tr) ? changes + 1 : changes),
    },
    view(view) {
      let { headings, positions, blocks } = headingsOf(view.state.doc);
      let seen = outlineKey.getState(view.state) ?? 0;
      // Positions moved by typing, found again when next needed.
      let moved = false;
      const place = () => {
        if (!moved) return;
        moved = false;
        ({ positions, blocks } = headingsOf(view.state.doc));
      };
      let pane: HTMLElement | null = null;
      let frame = 0;
      let held: number | null = null;
      let heldTimer: ReturnType<typeof setTimeout> | null = null;

      const topOf = (i: number, paneTop: number): number => {
        const dom = view.nodeDOM(positions[i]!);
        return dom instanceof HTMLElement ? dom.getBoundingClientRect().top - paneTop : Number.POSITIVE_INFINITY;
      };
      const follow = () => {
        frame = 0;
        if (!pane || view.isDestroyed) return;
        place();
        const paneTop = pane.getBoundingClientRect().top;
        // A few headings' positions, not every one's: a long note's thousands
        // of rects each frame while it fills held the page for long.
        const index = held ?? activeHeadingIndexOf(positions.length, (i) => topOf(i, paneTop), pane);
        if (useOutlineStore.getState().outlines[filePath]?.activeIndex !== index)
          publishOutline(filePath, { activeIndex: index, select });
      };
      const schedule = () => {
        if (!frame) frame = requestAnimationFrame(follow);
      };
      const afterEdit = new QuietTimer(schedule);
      const release = () => {
        held = null;
        if (heldTimer) clearTimeout(heldTimer);
        heldTimer = null;
        schedule();
      };
      const correct = (index: number, left: number) => {
        if (!pane || view.isDestroyed || held !== index) return;
        place();
        const off = topOf(index, pane.getBoundingClientRect().top) - pane.clientHeight * ACTIVE_LINE;
        if (!Number.isFinite(off) || Math.abs(off) <= CLOSE_ENOUGH_PX || left <= 0) return;
        pane.scrollTop += off;
        requestAnimationFrame(() => correct(index, left - 1));
      };
      const select = (index: number) => {
        place();
        if (!pane || index < 0 || index >= positions.length) return;
        const windowed = blockWindowKey.getState(view.state)?.window;
        if (windowed) {
          const b = blocks[index]!;
          const tr = view.state.tr.setMeta(blockWindowKey, {
            window: [Math.max(0, b - WINDOW_BEFORE), b + WINDOW_AFTER + 1],
          });
          view.dispatch(tr.setMeta("addToHistory", false));
          held = index;
          publishOutline(filePath, { activeIndex: index, select });
          if (heldTimer) clearTimeout(heldTimer);
          heldTimer = setTimeout(release, HOLD_CHOSEN_MS);
          correct(index, MAX_CORRECTIONS + 1);
          return;
        }
        const paneTop = pane.getBoundingClientRect().top;
        const top = pane.scrollTop + topOf(index, paneTop) - pane.clientHeight * ACTIVE_LINE;
        if (!Number.isFinite(top)) return;
        held = index;
        publishOutline(filePath, { activeIndex: index, select });
        pane.scrollTo({ top: Math.max(0, top), behavior: reducedMotion() ? "auto" : "smooth" });
        if (heldTimer) clearTimeout(heldTimer);
        heldTimer = setTimeout(release, HOLD_CHOSEN_MS);
      };
      const attach = () => {
        if (pane) return;
        pane = paneOf(view);
        if (!pane) return;
        pane.addEventListener("scroll", schedule, { passive: true });
        pane.addEventListener("wheel", release, { passive: true });
        window.addEventListener("resize", schedule);
      };
      attach();
      publishOutline(filePath, { headings, select });
      schedule();
      return {
        update(v, prev) {
          attach();
          if (v.state.doc === prev.doc) return;
          const changes = outlineKey.getState(v.state) ?? 0;
          if (changes === seen) moved = true;
          else {
            seen = changes;
            moved = false;
            const next = headingsOf(v.state.doc);
            positions = next.positions;
            blocks = next.blocks;
            if (!sameHeadings(headings, next.headings)) {
              headings = next.headings;
              publishOutline(filePath, { headings, select });
            }
          }
          afterEdit.touch(FOLLOW_AFTER_EDIT_MS);
        },
        destroy() {
          if (frame) cancelAnimationFrame(frame);
          if (heldTimer) clearTimeout(heldTimer);
          afterEdit.cancel();
          pane?.removeEventListener("scroll", schedule);
          pane?.removeEventListener("wheel", release);
          window.removeEventListener("resize", schedule);
          dropOutline(filePath);
        },
      };
    },
  });
}
