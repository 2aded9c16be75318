// Code blocks in the rich editor: a header with the language picker, a
// wrap toggle and a copy button; Prism highlighting as inline decorations.
// Only code blocks inside a change are decorated again.
import type { Node } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";
import { typedOutside } from "../../textEdit";
import { CODE_LANGUAGES, canonicalLanguage, languageLabel } from "./codeLanguages";
import { codeRuns } from "./codeRuns";

export const codeBlockMetaKey = new PluginKey<CodeBlockMetaState>("lirn-code-block-meta");

export interface CodeBlockMetaState {
  // Positions of the code blocks whose lines wrap (not saved to the file).
  wrapped: Set<number>;
  decorations: DecorationSet;
}

type Meta = { toggleWrap: number };

const COPIED_MS = 1400;
const highlightCache = new WeakMap<Node, { from: number; to: number; cls: string }[]>();

function highlights(node: Node): { from: number; to: number; cls: string }[] {
  let found = highlightCache.get(node);
  if (found) return found;
  found = [];
  let offset = 0;
  for (const run of codeRuns(node.textContent, String(node.attrs.language ?? ""))) {
    const end = offset + run.text.length;
    if (run.classes.length && end > offset) found.push({ from: offset, to: end, cls: run.classes.join(" ") });
    offset = end;
  }
  highlightCache.set(node, found);
  return found;
}

function blockDecorations(node: Node, pos: number, wrapped: boolean): Decoration[] {
  const language = String(node.attrs.language ?? "");
  const out: Decoration[] = [
    Decoration.node(
      pos,
      pos + node.nodeSize,
      { class: wrapped ? "code-block code-block--wrap" : "code-block" },
      { codeBlock: true },
    ),
    Decoration.widget(pos + 1, (view, getPos) => header(view, getPos, node, wrapped), {
      side: -1,
      ignoreSelection: true,
      key: `code-meta:${language}:${wrapped ? 1 : 0}`,
      stopEvent: () => true,
      codeBlock: true,
    }),
  ];
  for (const h of highlights(node))
    out.push(Decoration.inline(pos + 1 + h.from, pos + 1 + h.to, { class: h.cls }, { codeBlock: true }));
  return out;
}

function decorateRange(doc: Node, from: number, to: number, wrapped: Set<number>): Decoration[] {
  const out: Decoration[] = [];
  const end = Math.min(to, doc.content.size);
  const start = Math.max(0, Math.min(from, end));
  doc.nodesBetween(start, end, (node, pos) => {
    if (node.type.name === "code_block") {
      out.push(...blockDecorations(node, pos, wrapped.has(pos)));
      return false;
    }
    return !node.isTextblock;
  });
  return out;
}

function changedRange(tr: Transaction): [number, number] | null {
  let from = Infinity;
  let to = -Infinity;
  tr.mapping.maps.forEach((map, i) => {
    map.forEach((_a, _b, start, end) => {
      let s = start;
      let e = end;
      for (let j = i + 1; j < tr.mapping.maps.length; j++) {
        s = tr.mapping.maps[j]!.map(s, -1);
        e = tr.mapping.maps[j]!.map(e, 1);
      }
      from = Math.min(from, s);
      to = Math.max(to, e);
    });
    // Attribute steps change no positions and so have an empty map.
    const at = (tr.steps[i] as unknown as { pos?: unknown }).pos;
    if (typeof at === "number") {
      const p = tr.mapping.slice(i + 1).map(at, -1);
      from = Math.min(from, p);
      to = Math.max(to, p + 1);
    }
  });
  return from <= to ? [from, to] : null;
}

// The top-level extent around a range, so whole code blocks are redone.
function widen(doc: Node, from: number, to: number): [number, number] {
  const a = doc.resolve(Math.max(0, Math.min(from, doc.content.size)));
  const b = doc.resolve(Math.max(0, Math.min(to, doc.content.size)));
  return [a.depth ? a.before(1) : from, b.depth ? b.after(1) : to];
}

function apply(tr: Transaction, prev: CodeBlockMetaState, _old: EditorState, state: EditorState): CodeBlockMetaState {
  const meta = tr.getMeta(codeBlockMetaKey) as Meta | undefined;
  if (!tr.docChanged && !meta) return prev;
  let wrapped = prev.wrapped;
  if (tr.docChanged && prev.wrapped.size > 0) {
    wrapped = new Set<number>();
    for (const p of prev.wrapped) {
      const r = tr.mapping.mapResult(p, 1);
      if (!r.deleted && state.doc.nodeAt(r.pos)?.type.name === "code_block") wrapped.add(r.pos);
    }
  }
  let decorations = prev.decorations.map(tr.mapping, tr.doc);
  const ranges: [number, number][] = [];
  // Typing outside code blocks leaves their decorations as mapped.
  const changed = tr.docChanged && !typedOutside([tr], ["code_block"]) ? changedRange(tr) : null;
  if (changed) ranges.push(widen(state.doc, changed[0], changed[1]));
  if (meta) {
    wrapped = new Set(wrapped);
    if (wrapped.has(meta.toggleWrap)) wrapped.delete(meta.toggleWrap);
    else wrapped.add(meta.toggleWrap);
    const node = state.doc.nodeAt(meta.toggleWrap);
    if (node) ranges.push([meta.toggleWrap, meta.toggleWrap + node.nodeSize]);
  }
  if (ranges.length) {
    // Rebuilt rather than added to: add() loses node decorations that cover
    // a top-level block exactly.
    const fresh: Decoration[] = [];
    for (const [from, to] of ranges) fresh.push(...decorateRange(state.doc, from, to, wrapped));
    const inRange = (d: Decoration) => ranges.some(([from, to]) => d.from >= from && d.to <= to);
    const kept = decorations.find().filter((d) => !((d.spec as { codeBlock?: boolean }).codeBlock && inRange(d)));
    decorations = DecorationSet.create(state.doc, kept.concat(fresh));
  }
  return { wrapped, decorations };
}

let openMenu: { close: () => void } | null = null;

function header(view: EditorView, getPos: () => number | undefined, node: Node, wrapped: boolean): HTMLElement {
  const bar = document.createElement("div");
  bar.className = "code-block-meta";
  bar.contentEditable = "false";
  const language = String(node.attrs.language ?? "");
  const button = document.createElement("button");
  button.type = "button";
  button.className = "code-block-meta__language";
  button.setAttribute("aria-label", "Code block language");
  button.setAttribute("aria-haspopup", "listbox");
  button.textContent = languageLabel(language);
  button.addEventListener("click", () => openLanguageMenu(view, getPos, button, language));

  const wrap = document.createElement("button");
  wrap.type = "button";
  wrap.className = "code-block-meta__wrap";
  wrap.textContent = "Wrap lines";
  wrap.setAttribute("aria-pressed", wrapped ? "true" : "false");
  wrap.addEventListener("click", () => {
    const at = blockPos(getPos);
    if (at !== null) view.dispatch(view.state.tr.setMeta(codeBlockMetaKey, { toggleWrap: at } satisfies Meta));
  });

  const copy = document.createElement("button");
  copy.type = "button";
  copy.className = "code-block-meta__copy";
  copy.textContent = "Copy code";
  let timer: ReturnType<typeof setTimeout> | null = null;
  copy.addEventListener("click", () => {
    const at = blockPos(getPos);
    const text = at !== null ? (view.state.doc.nodeAt(at)?.textContent ?? "") : "";
    void navigator.clipboard?.writeText(text).then(
      () => {
        copy.textContent = "Copied";
        copy.dataset.copied = "true";
        if (timer) clearTimeout(timer);
        timer = setTimeout(() => {
          copy.textContent = "Copy code";
          delete copy.dataset.copied;
        }, COPIED_MS);
      },
      (error: unknown) => console.warn("[lirn] copy failed", error),
    );
  });
  for (const b of [button, wrap, copy]) b.addEventListener("mousedown", (e) => e.preventDefault());
  bar.append(button, wrap, copy);
  return bar;
}

// The widget sits just inside the code block.
function blockPos(getPos: () => number | undefined): number | null {
  const p = getPos();
  return p === undefined ? null : p - 1;
}

function openLanguageMenu(
  view: EditorView,
  getPos: () => number | undefined,
  anchor: HTMLElement,
  current: string,
): void {
  openMenu?.close();
  const menu = document.createElement("div");
  menu.className = "code-block-meta__menu";
  menu.setAttribute("role", "listbox");
  const active = canonicalLanguage(current);
  for (const lang of CODE_LANGUAGES) {
    const option = document.createElement("div");
    option.className = "code-block-meta__option";
    option.setAttribute("role", "option");
    option.setAttribute("aria-selected", lang.value === active ? "true" : "false");
    option.textContent = lang.label;
    option.addEventListener("mousedown", (e) => {
      e.preventDefault();
      close();
      const at = blockPos(getPos);
      if (at === null) return;
      const node = view.state.doc.nodeAt(at);
      if (!node || node.type.name !== "code_block") return;
      const pane = view.dom.closest<HTMLElement>(".editor-area__content") ?? null;
      const top = pane?.scrollTop;
      view.dispatch(view.state.tr.setNodeMarkup(at, undefined, { ...node.attrs, language: lang.value }));
      if (pane && top !== undefined) pane.scrollTop = top;
    });
    menu.append(option);
  }
  const rect = anchor.getBoundingClientRect();
  const below = window.innerHeight - rect.bottom - 16;
  const above = rect.top - 16;
  const up = below < 220 && above > below;
  const room = up ? above : below;
  menu.style.position = "fixed";
  menu.style.left = `${rect.left}px`;
  menu.style.maxHeight = `${Math.max(160, Math.min(280, room - 6))}px`;
  if (up) menu.style.bottom = `${window.innerHeight - rect.top + 4}px`;
  else menu.style.top = `${rect.bottom + 4}px`;
  document.body.append(menu);

  const onPress = (e: Event) => {
    if (!menu.contains(e.target as globalThis.Node)) close();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") close();
  };
  const onWheel = (e: Event) => {
    if (!menu.contains(e.target as globalThis.Node)) close();
  };
  const pane = view.dom.closest(".editor-area__content");
  const close = () => {
    menu.remove();
    document.removeEventListener("pointerdown", onPress, true);
    document.removeEventListener("keydown", onKey, true);
    document.removeEventListener("wheel", onWheel, true);
    pane?.removeEventListener("scroll", close);
    if (openMenu === handle) openMenu = null;
  };
  const handle = { close };
  openMenu = handle;
  document.addEventListener("pointerdown", onPress, true);
  document.addEventListener("keydown", onKey, true);
  document.addEventListener("wheel", onWheel, true);
  pane?.addEventListener("scroll", close);
}

function createCodeBlockPlugin(): Plugin<CodeBlockMetaState> {
  return new Plugin<CodeBlockMetaState>({
    key: codeBlockMetaKey,
    state: {
      init: (_config, state) => ({
        wrapped: new Set(),
        decorations: DecorationSet.create(state.doc, decorateRange(state.doc, 0, state.doc.content.size, new Set())),
      }),
      apply,
    },
    props: {
      decorations: (state) => codeBlockMetaKey.getState(state)?.decorations,
    },
  });
}

export const codeBlockPlugin = $prose(() => createCodeBlockPlugin());
