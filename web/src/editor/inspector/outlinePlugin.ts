// Publishes a rich note's headings to the outline, follows the scroll to
// mark the heading being read, and scrolls to a heading chosen there.
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { Node as PMNode } from "@milkdown/kit/prose/model";
import { activeHeadingIndex, ACTIVE_LINE, type OutlineHeading } from "./outline";
import { dropOutline, publishOutline, useOutlineStore } from "./outlineStore";

export const outlineKey = new PluginKey("lirn-outline");

function headingsOf(doc: PMNode): { headings: OutlineHeading[]; positions: number[] } {
  const headings: OutlineHeading[] = [];
  const positions: number[] = [];
  doc.forEach((node, offset) => {
    if (node.type.name !== "heading") return;
    headings.push({ level: Number(node.attrs.level) || 1, text: node.textContent, index: headings.length });
    positions.push(offset);
  });
  return { headings, positions };
}

const sameHeadings = (a: OutlineHeading[], b: OutlineHeading[]) =>
  a.length === b.length && a.every((h, i) => h.level === b[i]!.level && h.text === b[i]!.text);

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

export function outlinePlugin(filePath: string, paneOf: (view: EditorView) => HTMLElement | null): Plugin {
  return new Plugin({
    key: outlineKey,
    view(view) {
      let { headings, positions } = headingsOf(view.state.doc);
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
        const paneTop = pane.getBoundingClientRect().top;
        const tops = positions.map((_, i) => topOf(i, paneTop));
        const index = held ?? activeHeadingIndex(tops, pane);
        if (useOutlineStore.getState().outlines[filePath]?.activeIndex !== index) publishOutline(filePath, { activeIndex: index, select });
      };
      const schedule = () => {
        if (!frame) frame = requestAnimationFrame(follow);
      };
      const release = () => {
        held = null;
        if (heldTimer) clearTimeout(heldTimer);
        heldTimer = null;
        schedule();
      };
      const select = (index: number) => {
        if (!pane || index < 0 || index >= positions.length) return;
        const paneTop = pane.getBoundingClientRect().top;
        const top = pane.scrollTop + topOf(index, paneTop) - pane.clientHeight * ACTIVE_LINE;
        if (!Number.isFinite(top)) return;
        held = index;
        publishOutline(filePath, { activeIndex: index, select });
        pane.scrollTo({ top: Math.max(0, top), behavior: reducedMotion() ? "auto" : "smooth" });
        if (heldTimer) clearTimeout(heldTimer);
        // The smooth scroll is over well within this.
        heldTimer = setTimeout(release, 900);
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
          const next = headingsOf(v.state.doc);
          positions = next.positions;
          if (!sameHeadings(headings, next.headings)) {
            headings = next.headings;
            publishOutline(filePath, { headings, select });
          }
          schedule();
        },
        destroy() {
          if (frame) cancelAnimationFrame(frame);
          if (heldTimer) clearTimeout(heldTimer);
          pane?.removeEventListener("scroll", schedule);
          pane?.removeEventListener("wheel", release);
          window.removeEventListener("resize", schedule);
          dropOutline(filePath);
        },
      };
    },
  });
}
