import type { Node as PMNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView, NodeView, ViewMutationRecord } from "@milkdown/kit/prose/view";

// A table inside a horizontally scrolling wrapper, with fades on the sides
// where columns are cut off.
class TableView implements NodeView {
  dom: HTMLElement;
  contentDOM: HTMLElement;
  private wrapper: HTMLElement;
  private table: HTMLTableElement;
  private resize: ResizeObserver | null = null;
  private frame = 0;

  constructor(private node: PMNode) {
    this.dom = document.createElement("div");
    this.dom.className = "tableFrame";
    const start = document.createElement("div");
    start.className = "tableFade tableFade--start";
    start.contentEditable = "false";
    const end = document.createElement("div");
    end.className = "tableFade tableFade--end";
    end.contentEditable = "false";
    this.wrapper = document.createElement("div");
    this.wrapper.className = "tableWrapper";
    this.table = document.createElement("table");
    this.contentDOM = document.createElement("tbody");
    this.table.appendChild(this.contentDOM);
    this.wrapper.appendChild(this.table);
    this.dom.append(start, this.wrapper, end);
    this.wrapper.addEventListener("scroll", this.schedule, { passive: true });
    if (typeof ResizeObserver !== "undefined") {
      this.resize = new ResizeObserver(this.schedule);
      this.resize.observe(this.wrapper);
      this.resize.observe(this.table);
    }
    this.schedule();
  }

  private schedule = () => {
    if (this.frame) return;
    const run = () => {
      this.frame = 0;
      this.measure();
    };
    this.frame =
      typeof requestAnimationFrame === "function"
        ? requestAnimationFrame(run)
        : (setTimeout(run, 16) as unknown as number);
  };

  // Every size is read before any is written: a write between two reads
  // lays the whole table out again, which for a long table is seconds.
  measure(): void {
    const firstRow = this.contentDOM.firstElementChild;
    const widths = firstRow ? [...firstRow.children].map((cell) => cell.getBoundingClientRect().width) : [];
    const natural = this.table.scrollWidth;
    const width = this.wrapper.clientWidth;
    const left = this.wrapper.scrollLeft;
    const hiddenEnd = this.wrapper.scrollWidth - width - left;
    const height = this.table.offsetHeight;
    const head = this.contentDOM.firstElementChild as HTMLElement | null;
    const headHeight = head?.offsetHeight ?? 0;
    widths.forEach((w, i) => this.dom.style.setProperty(`--table-col-${i + 1}`, `${w}px`));
    this.wrapper.classList.toggle("tableWrapper--fill", natural <= width + 1);
    this.toggle("data-fade-start", left > 1);
    this.toggle("data-fade-end", hiddenEnd > 1);
    this.dom.style.setProperty("--table-height", `${height}px`);
    this.dom.style.setProperty("--table-head-height", `${headHeight}px`);
  }

  private toggle(attr: string, on: boolean) {
    if (on) this.dom.setAttribute(attr, "true");
    else this.dom.removeAttribute(attr);
  }

  update(node: PMNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.schedule();
    return true;
  }

  ignoreMutation(m: ViewMutationRecord): boolean {
    if (m.type === "selection") return false;
    if (m.target === this.dom || m.target === this.wrapper || m.target === this.table) return m.type === "attributes";
    return !this.contentDOM.contains(m.target);
  }

  destroy(): void {
    this.resize?.disconnect();
    this.wrapper.removeEventListener("scroll", this.schedule);
    if (this.frame && typeof cancelAnimationFrame === "function") cancelAnimationFrame(this.frame);
  }
}

export function tableViewPlugin(): Plugin {
  return new Plugin({
    key: new PluginKey("lirn-table-view"),
    props: {
      nodeViews: {
        table: (node: PMNode, _view: EditorView) => new TableView(node),
      },
    },
  });
}
