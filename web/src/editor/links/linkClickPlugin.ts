// Clicks on links in the rich editor: Ctrl+press follows a link or opens a
// wikilink at once, a plain click opens the link editor for the link.
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { setActiveLinkHost } from "../activeEditorView";
import { openLinkEditor } from "../interactions/commands";
import { interactionContextOf } from "../interactions/context";
import { linkRangeAt } from "../interactions/linkEditing";
import { followLink, headingForAnchor, isFollowable } from "./followLink";
import { LinkHint } from "./linkHint";
import { isAnchorLink } from "../../documents/linkTargets";
import { openLinkEditorForLink } from "./openLinkEditor";
import { openWikilink, wikilinkAt } from "./wikilinkOpener";

const linkClickKey = new PluginKey("lirn-link-click");

// Either Ctrl or the command key opens.
const isPrimaryModifier = (e: MouseEvent) => e.ctrlKey || e.metaKey;

const linkElement = (view: EditorView, target: EventTarget | null): HTMLAnchorElement | null => {
  const a = target instanceof Element ? target.closest("a[href]") : null;
  return a instanceof HTMLAnchorElement && view.dom.contains(a) ? a : null;
};

// A rendered wikilink carries its target.
const WIKILINK = "[data-wikilink-target], [data-wikilink]";

const hrefOf = (a: HTMLAnchorElement) => a.getAttribute("href") ?? "";

function followable(view: EditorView, href: string): boolean {
  if (isAnchorLink(href)) return headingForAnchor(view, href) !== null;
  return isFollowable(href, interactionContextOf(view).filePath);
}

// The wikilink under a pointer event: a rendered one, or "[[…]]" text.
function wikilinkUnder(view: EditorView, event: MouseEvent): string | null {
  const el = event.target instanceof Element ? event.target.closest<HTMLElement>(WIKILINK) : null;
  if (el && view.dom.contains(el)) return el.dataset.wikilinkTarget || el.dataset.wikilink || null;
  const hit = view.posAtCoords({ left: event.clientX, top: event.clientY });
  if (!hit) return null;
  const $pos = view.state.doc.resolve(hit.pos);
  if (!$pos.parent.isTextblock) return null;
  return wikilinkAt($pos.parent.textBetween(0, $pos.parent.content.size, undefined, "\uFFFC"), $pos.parentOffset);
}

function follow(view: EditorView, href: string): void {
  void followLink(href, interactionContextOf(view).filePath, view);
}

export function linkClickPlugin(): Plugin {
  // The click that ends a Ctrl+press that already followed its link. A flag
  // here, not on the anchor: ProseMirror redraws a link whose DOM we touch.
  let swallowClick = false;
  return new Plugin({
    key: linkClickKey,
    view(view) {
      const hint = new LinkHint();
      let hovered: Element | null = null;
      const onOver = (e: MouseEvent) => {
        const a = linkElement(view, e.target) ?? (e.target instanceof Element ? e.target.closest(WIKILINK) : null);
        if (a === hovered) return;
        hovered = a;
        if (a && (!(a instanceof HTMLAnchorElement) || followable(view, hrefOf(a)))) hint.schedule(a);
        else hint.cancel();
      };
      const onOut = (e: MouseEvent) => {
        if (hovered && !(e.relatedTarget instanceof Node && hovered.contains(e.relatedTarget))) {
          hovered = null;
          hint.cancel();
        }
      };
      // The command layer opens the link editor for the focused editor.
      const onFocus = () =>
        setActiveLinkHost(
          {
            hasFocus: () => view.hasFocus(),
            selectionEmpty: () => view.state.selection.empty,
            openLinkEditor: () => {
              const ctx = interactionContextOf(view);
              openLinkEditor(view, ctx.filePath, ctx.workspacePath);
            },
          },
          view,
        );
      view.dom.addEventListener("mouseover", onOver);
      view.dom.addEventListener("mouseout", onOut);
      view.dom.addEventListener("focus", onFocus);
      return {
        destroy() {
          view.dom.removeEventListener("focus", onFocus);
          setActiveLinkHost(null, view);
          view.dom.removeEventListener("mouseover", onOver);
          view.dom.removeEventListener("mouseout", onOut);
          hint.destroy();
        },
      };
    },
    props: {
      handleDOMEvents: {
        mousedown(view, event) {
          swallowClick = false;
          if (event.button !== 0 || !isPrimaryModifier(event)) return false;
          const a = linkElement(view, event.target);
          if (a && followable(view, hrefOf(a))) {
            event.preventDefault();
            swallowClick = true;
            follow(view, hrefOf(a));
            return true;
          }
          const name = a ? null : wikilinkUnder(view, event);
          if (name) {
            event.preventDefault();
            const ctx = interactionContextOf(view);
            void openWikilink(name, ctx.filePath, ctx.workspacePath);
            return true;
          }
          return false;
        },
        click(view, event) {
          if (event.button !== 0) return false;
          const a = linkElement(view, event.target);
          if (!a) return false;
          if (swallowClick) {
            swallowClick = false;
            event.preventDefault();
            return true;
          }
          const href = hrefOf(a);
          event.preventDefault();
          if (isPrimaryModifier(event)) {
            if (followable(view, href)) follow(view, href);
            return true;
          }
          if (event.shiftKey || event.altKey) return true;
          // Let ProseMirror place the caret first, then edit the link there.
          const at = view.posAtDOM(a, 0);
          setTimeout(() => {
            if (view.isDestroyed) return;
            const range = linkRangeAt(view.state, Math.min(at, view.state.doc.content.size), href);
            if (range) openLinkEditorForLink(view, range, String(range.mark.attrs.href ?? href));
          }, 0);
          return false;
        },
      },
    },
  });
}
