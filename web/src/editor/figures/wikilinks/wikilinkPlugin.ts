// Wikilinks stay text in the document and are drawn as links: the syntax
// hides unless the selection touches the link. Ctrl/Cmd with a click opens
// the target, creating the note when nothing matches.
import type { Node } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";
import { fs } from "../../../host/fs";
import { isMacPlatform } from "../../../host/native";
import { logWarn } from "../../../shared/log";
import { joinPath, parentPath } from "../../../shared/paths";
import { queryClient, queryKeys } from "../../../stores/queryClient";
import { useWorkspaceStore } from "../../../stores/workspace";
import { readWorkspaceTree, type TreeEntry } from "../../../stores/workspaceTree";
import { editorContextOf } from "../../activeEditorView";
import { findWikilinkFile, findWikilinks, newNoteName } from "./wikilinkTargets";

interface WikilinkEntry {
  from: number;
  to: number;
  text: string;
  target: string;
  label: string;
  labelFrom: number;
  labelTo: number;
}

export interface WikilinkState {
  links: WikilinkEntry[];
  decorations: DecorationSet;
  // The link the selection touches, or -1.
  active: number;
}

const wikilinksKey = new PluginKey<WikilinkState>("lirn-wikilinks");

function scanBlock(block: Node, pos: number, out: WikilinkEntry[]): void {
  if (block.type.spec.code) return;
  // Text runs only: links never cross other inline nodes.
  let run = "";
  let runStart = pos + 1;
  const flush = () => {
    for (const m of findWikilinks(run)) out.push({ ...m, from: runStart + m.from, to: runStart + m.to });
    run = "";
  };
  block.forEach((child, offset) => {
    if (child.isText && !child.marks.some((m) => m.type.name === "inlineCode")) {
      if (!run) runStart = pos + 1 + offset;
      run += child.text;
    } else flush();
  });
  flush();
}

function scan(doc: Node, from: number, to: number): WikilinkEntry[] {
  const out: WikilinkEntry[] = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (node.isTextblock) {
      scanBlock(node, pos, out);
      return false;
    }
    return true;
  });
  return out;
}

function activeIndex(links: WikilinkEntry[], state: EditorState): number {
  const { from, to } = state.selection;
  return links.findIndex((l) => from <= l.to && to >= l.from);
}

function decorate(doc: Node, links: WikilinkEntry[], active: number): DecorationSet {
  const decos: Decoration[] = [];
  links.forEach((l, i) => {
    if (i === active) {
      decos.push(
        Decoration.inline(l.from, l.to, {
          class: "lirn-wikilink",
          "data-wikilink-target": l.target,
          "data-wikilink-label": l.label,
        }),
      );
      return;
    }
    const syntax = { class: "lirn-wikilink__syntax" };
    decos.push(Decoration.inline(l.from, l.from + l.labelFrom, syntax));
    decos.push(
      Decoration.inline(l.from + l.labelFrom, l.from + l.labelTo, {
        class: "lirn-wikilink",
        "data-wikilink-target": l.target,
        "data-wikilink-label": l.label,
      }),
    );
    decos.push(Decoration.inline(l.from + l.labelTo, l.to, syntax));
  });
  return DecorationSet.create(doc, decos);
}

// Changed text blocks are searched again; links elsewhere are mapped.
function apply(tr: Transaction, prev: WikilinkState, state: EditorState): WikilinkState {
  if (!tr.docChanged && !tr.selectionSet) return prev;
  let links = prev.links;
  if (tr.docChanged) {
    let from = Infinity;
    let to = -Infinity;
    tr.mapping.maps.forEach((map, i) => {
      map.forEach((_a, _b, s, e) => {
        const rest = tr.mapping.slice(i + 1);
        from = Math.min(from, rest.map(s, -1));
        to = Math.max(to, rest.map(e, 1));
      });
    });
    if (from > to) {
      from = 0;
      to = state.doc.content.size;
    }
    const $a = state.doc.resolve(Math.max(0, Math.min(from, state.doc.content.size)));
    const $b = state.doc.resolve(Math.max(0, Math.min(to, state.doc.content.size)));
    const start = $a.depth ? $a.start(1) - 1 : from;
    const end = $b.depth ? $b.end(1) + 1 : to;
    const kept: WikilinkEntry[] = [];
    for (const l of prev.links) {
      const a = tr.mapping.mapResult(l.from, 1);
      const b = tr.mapping.mapResult(l.to, -1);
      if (a.deleted || b.deleted) continue;
      if (b.pos > start && a.pos < end) continue;
      kept.push({ ...l, from: a.pos, to: b.pos });
    }
    links = [...kept, ...scan(state.doc, Math.max(0, start), Math.min(state.doc.content.size, end))].sort(
      (x, y) => x.from - y.from,
    );
  }
  const active = activeIndex(links, state);
  if ((!tr.docChanged || (links.length === 0 && prev.links.length === 0)) && active === prev.active) return prev;
  return { links, active, decorations: decorate(state.doc, links, active) };
}

let opening = false;

async function workspaceTree(workspace: string, fresh: boolean): Promise<readonly TreeEntry[]> {
  if (!fresh) {
    const cached = queryClient.getQueryData<TreeEntry[]>(queryKeys.directory(workspace));
    if (cached) return cached;
  }
  return readWorkspaceTree(workspace);
}

// Opens the note a wikilink names, creating it next to the current note
// when the workspace has none.
export async function openWikilinkTarget(target: string, filePath: string, workspace: string): Promise<string> {
  let found: string | null = null;
  if (workspace) {
    found = findWikilinkFile(await workspaceTree(workspace, false), target);
    if (!found) found = findWikilinkFile(await workspaceTree(workspace, true), target);
  }
  if (!found) {
    const path = joinPath(parentPath(filePath), newNoteName(target));
    if (!(await fs.exists(path))) {
      try {
        await fs.createTextFile(path, "");
      } catch (error) {
        // Created in the meantime by someone else: open that one.
        if (!(await fs.exists(path))) throw error;
      }
    }
    found = path;
  }
  useWorkspaceStore.getState().openFile(found, workspace || undefined);
  return found;
}

function onPointer(view: EditorView, event: MouseEvent): boolean {
  if (event.button !== 0) return false;
  if (!(isMacPlatform() ? event.metaKey : event.ctrlKey)) return false;
  const el = (event.target as HTMLElement | null)?.closest?.<HTMLElement>(".lirn-wikilink");
  if (!el || !view.dom.contains(el)) return false;
  const target = el.dataset.wikilinkTarget;
  const context = editorContextOf(view);
  if (!target || !context) return false;
  event.preventDefault();
  if (opening) return true;
  opening = true;
  openWikilinkTarget(target, context.filePath, context.workspacePath)
    .catch((error: unknown) => logWarn("wikilink open failed", error))
    .finally(() => {
      opening = false;
    });
  return true;
}

function createWikilinkPlugin(): Plugin<WikilinkState> {
  return new Plugin<WikilinkState>({
    key: wikilinksKey,
    state: {
      init: (_c, state) => {
        const links = scan(state.doc, 0, state.doc.content.size);
        const active = activeIndex(links, state);
        return { links, active, decorations: decorate(state.doc, links, active) };
      },
      apply: (tr, prev, _old, state) => apply(tr, prev, state),
    },
    props: {
      decorations: (state) => wikilinksKey.getState(state)?.decorations,
      handleDOMEvents: {
        mousedown: (view, event) => onPointer(view, event),
      },
    },
  });
}

export const wikilinkPlugin = $prose(() => createWikilinkPlugin());
