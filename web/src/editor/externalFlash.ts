// A short highlight when a disk version changed the text.

// Quick enough not to hold the eye; shorter still with reduced motion.
const FLASH_MS = 200;
const REDUCED_FLASH_MS = 160;

export function flash(shell: HTMLElement): void {
  const layer = shell.querySelector<HTMLElement>(".editor-content__external-flash");
  if (!layer || typeof layer.animate !== "function") return;
  for (const a of layer.getAnimations?.() ?? []) a.cancel();
  const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
  layer.animate([{ opacity: 1 }, { opacity: 0 }], {
    duration: reduced ? REDUCED_FLASH_MS : FLASH_MS,
    easing: "cubic-bezier(0.23, 1, 0.32, 1)",
    fill: "forwards",
  });
}
