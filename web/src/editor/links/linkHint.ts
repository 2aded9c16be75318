// The "Ctrl + click to open" hint over a followable link.
import { primaryModifierSymbol } from "../../shared/keys";

const HINT_DELAY_MS = 400;
const EDGE = 8;

export class LinkHint {
  private el: HTMLElement | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly hide = () => this.cancel();

  constructor() {
    window.addEventListener("scroll", this.hide, true);
    window.addEventListener("keydown", this.hide, true);
    window.addEventListener("blur", this.hide);
    window.addEventListener("pagehide", this.hide);
    window.addEventListener("mousedown", this.hide, true);
  }

  schedule(anchor: Element): void {
    this.cancel();
    this.timer = setTimeout(() => this.show(anchor), HINT_DELAY_MS);
  }

  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    if (this.el) this.el.dataset.visible = "false";
  }

  destroy(): void {
    this.cancel();
    window.removeEventListener("scroll", this.hide, true);
    window.removeEventListener("keydown", this.hide, true);
    window.removeEventListener("blur", this.hide);
    window.removeEventListener("pagehide", this.hide);
    window.removeEventListener("mousedown", this.hide, true);
    this.el?.remove();
    this.el = null;
  }

  private element(): HTMLElement {
    if (this.el) return this.el;
    const el = document.createElement("div");
    el.className = "lirn-link-hint";
    el.setAttribute("aria-hidden", "true");
    const kbd = document.createElement("kbd");
    kbd.className = "lirn-link-hint__kbd";
    kbd.textContent = primaryModifierSymbol();
    el.append(kbd, " + click to open");
    document.body.appendChild(el);
    this.el = el;
    return el;
  }

  private show(anchor: Element): void {
    this.timer = null;
    if (!anchor.isConnected) return;
    const el = this.element();
    const box = anchor.getBoundingClientRect();
    const height = el.offsetHeight;
    const width = el.offsetWidth;
    const below = box.top < height + EDGE;
    const top = below ? box.bottom + 4 : box.top - height - 4;
    const left = Math.min(Math.max(box.left, EDGE), Math.max(EDGE, window.innerWidth - width - EDGE));
    el.style.left = `${left}px`;
    el.style.top = `${Math.max(EDGE, top)}px`;
    if (below) el.dataset.below = "true";
    else delete el.dataset.below;
    el.dataset.visible = "true";
  }
}
