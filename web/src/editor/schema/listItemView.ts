// The list item view: a label (check box, number or bullet) beside the
// item's content. Numbers follow the nesting of ordered lists: digits, then
// letters, then lower-case Roman numerals.
import type { Node } from "@milkdown/kit/prose/model";
import type { EditorView, NodeView, ViewMutationRecord } from "@milkdown/kit/prose/view";
import { $view } from "@milkdown/kit/utils";
import { lirnListItem } from "./blocks";
import { orderedLabel } from "./orderedLabel";

class ListItemView implements NodeView {
  dom: HTMLElement;
  contentDOM: HTMLElement;
  private label: HTMLElement;

  constructor(
    private node: Node,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
  ) {
    this.dom = document.createElement("div");
    this.dom.className = "milkdown-list-item-block";
    const li = document.createElement("li");
    li.className = "list-item";
    const wrapper = document.createElement("div");
    wrapper.className = "label-wrapper";
    wrapper.contentEditable = "false";
    this.label = document.createElement("span");
    wrapper.appendChild(this.label);
    this.contentDOM = document.createElement("div");
    this.contentDOM.className = "children";
    li.append(wrapper, this.contentDOM);
    this.dom.appendChild(li);
    wrapper.addEventListener("pointerdown", this.toggle);
    this.render();
  }

  private toggle = (e: PointerEvent) => {
    if (this.node.attrs.checked === null || this.node.attrs.checked === undefined) return;
    e.preventDefault();
    const pos = this.getPos();
    if (pos === undefined) return;
    this.view.dispatch(
      this.view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, checked: !this.node.attrs.checked }),
    );
    this.view.focus();
  };

  private render(): void {
    const checked = this.node.attrs.checked as boolean | null | undefined;
    if (checked === true || checked === false) {
      this.show(checked ? "label checked" : "label unchecked", "");
      return;
    }
    const pos = this.getPos();
    const $pos = pos === undefined ? null : this.view.state.doc.resolve(pos);
    const parent = $pos?.parent;
    if (parent && parent.type.name === "ordered_list") {
      let depth = 0;
      for (let d = $pos!.depth; d >= 0; d--) if ($pos!.node(d).type.name === "ordered_list") depth++;
      const order = (parent.attrs.order as number | undefined) ?? 1;
      this.show("label ordered", orderedLabel($pos!.index() + order, depth));
      return;
    }
    this.show("label bullet", "");
  }

  // Typing in the item redraws it: an unchanged label is left alone, so the
  // key touches no more than the item's text.
  private show(className: string, text: string): void {
    if (this.label.className !== className) this.label.className = className;
    if (this.label.textContent !== text) this.label.textContent = text;
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.render();
    return true;
  }

  ignoreMutation(m: ViewMutationRecord): boolean {
    return m.type !== "selection" && !this.contentDOM.contains(m.target);
  }

  destroy(): void {
    this.label.parentElement?.removeEventListener("pointerdown", this.toggle);
  }
}

export const listItemView = $view(
  lirnListItem.node,
  () => (node, view, getPos) => new ListItemView(node, view, getPos),
);
