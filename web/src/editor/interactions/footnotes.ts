import { DOMSerializer, type Node as PMNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";
import { textEditOf } from "../textEdit";

const FOOTNOTE_CARD_DELAY_MS = 300;
const FOOTNOTE_CARD_HIDE_MS = 120;
const FOOTNOTE_ARRIVAL_FRACTION = 0.3;

export interface FootnoteState {
  labels: Set<string>;
  arrived: number | null;
  origin: { pos: number; label: string } | null;
  returned: number | null;
  decorations: DecorationSet;
}

export const footnotesKey = new PluginKey<FootnoteState>("lirn-footnotes");

export function normaliseLabel(label: string): string {
  return label
    .replace(/[\t\n\r ]+/g, " ")
    .trim()
    .toLowerCase();
}

function definedLabels(doc: PMNode): Set<string> {
  const out = new Set<string>();
  doc.forEach((n) => {
    if (n.type.name === "footnote_definition") out.add(normaliseLabel(String(n.attrs.label ?? "")));
  });
  return out;
}

const sameSet = (a: Set<string>, b: Set<string>) => a.size === b.size && [...a].every((x) => b.has(x));

function missingDecos(doc: PMNode, labels: Set<string>, from = 0, to = doc.content.size): Decoration[] {
  const out: Decoration[] = [];
  doc.nodesBetween(from, to, (n, pos) => {
    if (n.type.name === "footnote_reference") {
      if (!labels.has(normaliseLabel(String(n.attrs.label ?? ""))))
        out.push(Decoration.node(pos, pos + n.nodeSize, { "data-missing": "true" }));
      return false;
    }
    return true;
  });
  return out;
}

function markDecos(doc: PMNode, s: Pick<FootnoteState, "arrived" | "returned">): Decoration[] {
  const out: Decoration[] = [];
  const mark = (pos: number | null, cls: string) => {
    if (pos == null) return;
    const n = doc.nodeAt(pos);
    if (n) out.push(Decoration.node(pos, pos + n.nodeSize, { class: cls }, { footnoteMark: true }));
  };
  mark(s.arrived, "footnote-arrived");
  mark(s.returned, "footnote-returned");
  return out;
}

function touchesDefinition(tr: Transaction, oldState: EditorState): boolean {
  let touched = false;
  tr.mapping.maps.forEach((map) => {
    map.forEach((oa, ob) => {
      if (touched) return;
      const a = Math.max(0, Math.min(oa, oldState.doc.content.size));
      const b = Math.max(a, Math.min(ob, oldState.doc.content.size));
      oldState.doc.nodesBetween(a, b, (n) => {
        if (n.type.name === "footnote_definition") touched = true;
        return !touched && n.isBlock && !n.isTextblock;
      });
    });
  });
  if (touched) return true;
  let inserted = false;
  tr.steps.forEach((step) => {
    const slice = (step as unknown as { slice?: { content: PMNode["content"] } }).slice;
    slice?.content.descendants((n) => {
      if (n.type.name === "footnote_definition") inserted = true;
      return !inserted;
    });
  });
  return inserted;
}

function changedNewRange(tr: Transaction): [number, number] | null {
  let from = Infinity;
  let to = -Infinity;
  tr.mapping.maps.forEach((map, i) => {
    const rest = tr.mapping.slice(i + 1);
    map.forEach((_a, _b, na, nb) => {
      from = Math.min(from, rest.map(na, -1));
      to = Math.max(to, rest.map(nb, 1));
    });
  });
  return from <= to ? [from, to] : null;
}

type Meta = { arrived?: number | null; origin?: FootnoteState["origin"]; returned?: number | null };

// Typing text into a note without footnotes changes nothing here: no label,
// no reference to decorate, no mark to move.
function unaffected(tr: Transaction, s: FootnoteState): boolean {
  if (s.labels.size > 0 || s.arrived !== null || s.origin !== null || s.returned !== null) return false;
  if (s.decorations !== DecorationSet.empty) return false;
  return tr.docChanged ? textEditOf(tr)?.textOnly === true : false;
}

function build(doc: PMNode, s: Omit<FootnoteState, "decorations">): FootnoteState {
  return { ...s, decorations: DecorationSet.create(doc, [...missingDecos(doc, s.labels), ...markDecos(doc, s)]) };
}

export function definitionPos(doc: PMNode, label: string): number {
  const want = normaliseLabel(label);
  let found = -1;
  doc.forEach((n, offset) => {
    if (found < 0 && n.type.name === "footnote_definition" && normaliseLabel(String(n.attrs.label ?? "")) === want)
      found = offset;
  });
  return found;
}

function firstReference(doc: PMNode, label: string): number {
  const want = normaliseLabel(label);
  let found = -1;
  doc.descendants((n, pos) => {
    if (found >= 0) return false;
    if (n.type.name === "footnote_reference" && normaliseLabel(String(n.attrs.label ?? "")) === want) found = pos;
    return true;
  });
  return found;
}

function prefersReducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

function scrollPaneOf(el: HTMLElement): HTMLElement | null {
  for (let p: HTMLElement | null = el.parentElement; p; p = p.parentElement) {
    const o = getComputedStyle(p).overflowY;
    if ((o === "auto" || o === "scroll") && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

// Puts the node at 30% of the pane's height; long documents move while
// blocks are measured, so the position is corrected for a few frames.
function scrollToFraction(view: EditorView, pos: number) {
  const pane = scrollPaneOf(view.dom as HTMLElement);
  if (!pane) return;
  const offset = () => {
    try {
      const c = view.coordsAtPos(pos);
      const box = pane.getBoundingClientRect();
      return c.top - (box.top + box.height * FOOTNOTE_ARRIVAL_FRACTION);
    } catch {
      return 0;
    }
  };
  const smooth = !prefersReducedMotion();
  const first = offset();
  if (Math.abs(first) <= 2) return;
  pane.scrollTo({
    top: pane.scrollTop + first,
    behavior: smooth && view.state.doc.content.size < 80_000 ? "smooth" : "auto",
  });
  if (view.state.doc.content.size < 80_000) return;
  let frames = 0;
  let steady = 0;
  const step = () => {
    if (view.isDestroyed || ++frames > 30) return;
    const d = offset();
    if (Math.abs(d) <= 2) {
      if (++steady >= 3) return;
    } else {
      steady = 0;
      pane.scrollTop += d;
    }
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

function goToDefinition(view: EditorView, refPos: number): boolean {
  const ref = view.state.doc.nodeAt(refPos);
  if (!ref || ref.type.name !== "footnote_reference") return false;
  const label = String(ref.attrs.label ?? "");
  const def = definitionPos(view.state.doc, label);
  if (def < 0) return false;
  const tr = view.state.tr.setSelection(TextSelection.near(view.state.doc.resolve(def + 1)));
  tr.setMeta(footnotesKey, { arrived: def, origin: { pos: refPos, label }, returned: null } satisfies Meta);
  view.dispatch(tr);
  scrollToFraction(view, def);
  return true;
}

// Back from a definition: to the reference it was reached from when that
// still holds the label, else to the label's first reference.
export function returnFromDefinition(view: EditorView, defPos: number): boolean {
  const def = view.state.doc.nodeAt(defPos);
  if (!def || def.type.name !== "footnote_definition") return false;
  const label = normaliseLabel(String(def.attrs.label ?? ""));
  const st = footnotesKey.getState(view.state);
  let target = -1;
  if (st?.origin && normaliseLabel(st.origin.label) === label) {
    const n = view.state.doc.nodeAt(st.origin.pos);
    if (n?.type.name === "footnote_reference" && normaliseLabel(String(n.attrs.label ?? "")) === label)
      target = st.origin.pos;
  }
  if (target < 0) target = firstReference(view.state.doc, label);
  if (target < 0) return false;
  const tr = view.state.tr.setSelection(TextSelection.create(view.state.doc, target + 1));
  tr.setMeta(footnotesKey, { arrived: null, returned: target } satisfies Meta);
  view.dispatch(tr);
  scrollToFraction(view, target);
  return true;
}

// The click lands just after the last character of the definition's last
// paragraph (or at the start of the next line inside its box).
function isReturnClick(view: EditorView, defPos: number, def: PMNode, event: MouseEvent): boolean {
  const last = def.lastChild;
  if (!last || last.type.name !== "paragraph") return false;
  let lastStart = defPos + 1;
  for (let i = 0; i < def.childCount - 1; i++) lastStart += def.child(i).nodeSize;
  const end = lastStart + 1 + last.content.size;
  try {
    const c = view.coordsAtPos(end, -1);
    const dom = view.nodeDOM(lastStart) as HTMLElement | null;
    const font = parseFloat(getComputedStyle(dom ?? (view.dom as HTMLElement)).fontSize) || 16;
    const lineHeight = c.bottom - c.top || font * 1.4;
    const sameLine = event.clientY >= c.top && event.clientY <= c.bottom;
    if (sameLine && event.clientX >= c.right && event.clientX <= c.right + font * 1.6) return true;
    const box = dom?.getBoundingClientRect();
    if (box && box.bottom - c.bottom > lineHeight / 2) {
      return (
        event.clientY > c.bottom && event.clientY <= c.bottom + lineHeight && event.clientX <= box.left + font * 1.6
      );
    }
  } catch {
    return false;
  }
  return false;
}

function definitionAround(state: EditorState, pos: number): number {
  const $p = state.doc.resolve(Math.min(pos, state.doc.content.size));
  for (let d = $p.depth; d > 0; d--) if ($p.node(d).type.name === "footnote_definition") return $p.before(d);
  return -1;
}

export function footnotesPlugin(): Plugin<FootnoteState> {
  return new Plugin<FootnoteState>({
    key: footnotesKey,
    state: {
      init: (_c, state) =>
        build(state.doc, { labels: definedLabels(state.doc), arrived: null, origin: null, returned: null }),
      apply(tr, value, oldState, newState) {
        const meta = tr.getMeta(footnotesKey) as Meta | undefined;
        if (!meta && unaffected(tr, value)) return value;
        let { labels, arrived, origin, returned } = value;
        if (tr.docChanged) {
          const mapOrNull = (p: number | null) => {
            if (p == null) return null;
            const r = tr.mapping.mapResult(p, 1);
            return r.deleted ? null : r.pos;
          };
          arrived = mapOrNull(arrived);
          returned = mapOrNull(returned);
          if (origin) {
            const p = mapOrNull(origin.pos);
            origin = p == null ? null : { ...origin, pos: p };
          }
        }
        if (meta) {
          if ("arrived" in meta) arrived = meta.arrived ?? null;
          if ("origin" in meta) origin = meta.origin ?? null;
          if ("returned" in meta) returned = meta.returned ?? null;
        } else if (tr.selectionSet) {
          arrived = null;
          returned = null;
        }
        let decorations = value.decorations;
        if (tr.docChanged) {
          const fresh = touchesDefinition(tr, oldState) ? definedLabels(newState.doc) : labels;
          if (!sameSet(fresh, labels)) {
            labels = fresh;
            return build(newState.doc, { labels, arrived, origin, returned });
          }
          decorations = decorations.map(tr.mapping, tr.doc);
          const range = changedNewRange(tr);
          if (range) {
            const [a, b] = [Math.max(0, range[0] - 1), Math.min(newState.doc.content.size, range[1] + 1)];
            decorations = decorations.remove(decorations.find(a, b, (spec) => !spec.footnoteMark));
            decorations = decorations.add(newState.doc, missingDecos(newState.doc, labels, a, b));
          }
        }
        if (arrived !== value.arrived || returned !== value.returned || tr.docChanged) {
          decorations = decorations.remove(
            decorations.find(undefined, undefined, (spec) => spec.footnoteMark === true),
          );
          decorations = decorations.add(newState.doc, markDecos(newState.doc, { arrived, returned }));
        }
        return { labels, arrived, origin, returned, decorations };
      },
    },
    view: (view) => new FootnoteCard(view),
    props: {
      decorations: (state) => footnotesKey.getState(state)?.decorations,
      handleClickOn(view, _pos, node, nodePos, event) {
        if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return false;
        if (node.type.name !== "footnote_reference") return false;
        return goToDefinition(view, nodePos);
      },
      handleClick(view, pos, event) {
        if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return false;
        const defPos = definitionAround(view.state, pos);
        if (defPos < 0) return false;
        const def = view.state.doc.nodeAt(defPos)!;
        if (!isReturnClick(view, defPos, def, event)) return false;
        return returnFromDefinition(view, defPos);
      },
    },
  });
}

// The hover card showing a footnote's text next to its reference.
class FootnoteCard {
  private card: HTMLElement | null = null;
  private showTimer: ReturnType<typeof setTimeout> | null = null;
  private hideTimer: ReturnType<typeof setTimeout> | null = null;
  private ref: HTMLElement | null = null;

  constructor(private readonly view: EditorView) {
    view.dom.addEventListener("mouseover", this.over);
    view.dom.addEventListener("mouseout", this.out);
    window.addEventListener("keydown", this.hideNow, true);
    window.addEventListener("pointerdown", this.pointerDown, true);
    window.addEventListener("scroll", this.hideNow, true);
  }

  private over = (e: MouseEvent) => {
    const ref = (e.target as Element | null)?.closest?.('sup[data-type="footnote_reference"]') as HTMLElement | null;
    if (!ref || ref.dataset.missing === "true") return;
    this.cancelHide();
    if (ref === this.ref && (this.card || this.showTimer)) return;
    this.hideNow();
    this.ref = ref;
    this.showTimer = setTimeout(() => this.show(ref), FOOTNOTE_CARD_DELAY_MS);
  };

  private out = (e: MouseEvent) => {
    const ref = (e.target as Element | null)?.closest?.('sup[data-type="footnote_reference"]');
    if (!ref) return;
    this.scheduleHide();
  };

  private pointerDown = (e: PointerEvent) => {
    if (!this.card?.contains(e.target as Node)) this.hideNow();
  };

  private scheduleHide() {
    if (this.showTimer) {
      clearTimeout(this.showTimer);
      this.showTimer = null;
    }
    this.cancelHide();
    this.hideTimer = setTimeout(() => this.hideNow(), FOOTNOTE_CARD_HIDE_MS);
  }

  private cancelHide() {
    if (this.hideTimer) clearTimeout(this.hideTimer);
    this.hideTimer = null;
  }

  hideNow = () => {
    if (this.showTimer) clearTimeout(this.showTimer);
    this.showTimer = null;
    this.cancelHide();
    this.card?.remove();
    this.card = null;
    this.ref = null;
  };

  private show(ref: HTMLElement) {
    this.showTimer = null;
    const label = ref.dataset.label ?? "";
    const defPos = definitionPos(this.view.state.doc, label);
    if (defPos < 0) return;
    const def = this.view.state.doc.nodeAt(defPos)!;
    let substantial = def.textContent.trim() !== "";
    def.descendants((n) => {
      if (/^(table|hr|svg_block)$/.test(n.type.name)) substantial = true;
      return !substantial;
    });
    if (!substantial) return;
    const card = document.createElement("div");
    card.className = "footnote-card";
    card.setAttribute("role", "tooltip");
    const body = DOMSerializer.fromSchema(this.view.state.schema).serializeFragment(def.content);
    const holder = document.createElement("div");
    holder.className = "footnote-card__content";
    holder.appendChild(body);
    holder
      .querySelectorAll("img")
      .forEach((img) => img.replaceWith(document.createTextNode(img.getAttribute("alt") ?? "")));
    holder.querySelectorAll("[contenteditable]").forEach((el) => el.removeAttribute("contenteditable"));
    card.appendChild(holder);
    card.addEventListener("mouseenter", () => this.cancelHide());
    card.addEventListener("mouseleave", () => this.scheduleHide());
    document.body.appendChild(card);
    this.card = card;
    this.place(ref, card);
  }

  private place(ref: HTMLElement, card: HTMLElement) {
    const r = ref.getBoundingClientRect();
    const c = card.getBoundingClientRect();
    const inset = 8;
    let left = r.left - 16;
    left = Math.max(inset, Math.min(left, window.innerWidth - inset - c.width));
    let top = r.bottom + 6;
    let placement = "below";
    if (top + c.height > window.innerHeight - inset && r.top - 6 - c.height >= inset) {
      top = r.top - 6 - c.height;
      placement = "above";
    }
    card.style.position = "fixed";
    card.style.left = `${left}px`;
    card.style.top = `${top}px`;
    card.dataset.placement = placement;
  }

  update(view: EditorView, prev: EditorState) {
    if (view.state.doc !== prev.doc) this.hideNow();
  }

  destroy() {
    this.hideNow();
    this.view.dom.removeEventListener("mouseover", this.over);
    this.view.dom.removeEventListener("mouseout", this.out);
    window.removeEventListener("keydown", this.hideNow, true);
    window.removeEventListener("pointerdown", this.pointerDown, true);
    window.removeEventListener("scroll", this.hideNow, true);
  }
}
