// Modifier conventions and key display. Shortcuts are written in ⌘ notation
// (⌘ primary, ⌃ control/alt chord, ⌥ option, ⇧ shift) and shown as words
// everywhere but on a Mac.
import { isMacPlatform } from "../host/native";

type AnyKeyEvent = KeyboardEvent | React.KeyboardEvent;

const modifierState = (e: AnyKeyEvent, key: string) =>
  !!(e.getModifierState as ((k: string) => boolean) | undefined)?.call(e, key);
const winKey = (e: AnyKeyEvent) => e.metaKey || modifierState(e, "OS") || modifierState(e, "Super");

// "Mac → Cmd, else Ctrl".
export const primaryModifierSymbol = () => (isMacPlatform() ? "⌘" : "Ctrl");

// The Windows key (Super on Linux) off a Mac; Ctrl on a Mac.
export const isSecondaryModifier = (e: AnyKeyEvent) => (isMacPlatform() ? e.ctrlKey : winKey(e));
export const isCopyPathChord = (e: AnyKeyEvent) =>
  isMacPlatform() ? e.ctrlKey && e.metaKey && !e.altKey : e.ctrlKey && e.altKey && !winKey(e);

// The window-level handlers take either Ctrl or the command key as ⌘.
export const hasPrimaryModifier = (e: AnyKeyEvent) => e.ctrlKey || e.metaKey;

const MODIFIER_SYMBOLS = new Set(["⌘", "⌃", "⌥", "⇧"]);
const WORDS: Record<string, string> = { "⌘": "Ctrl", "⌃": "Alt", "⌥": "Alt", "⇧": "Shift" };
const ORDER = ["Ctrl", "Alt", "Shift"];
const OTHER_WORDS: Record<string, string> = { "↵": "Enter", "⌫": "Backspace" };

function splitKeys(keys: string | readonly string[]): string[] {
  if (typeof keys !== "string") return [...keys];
  const out: string[] = [];
  let i = 0;
  const chars = [...keys];
  while (i < chars.length && MODIFIER_SYMBOLS.has(chars[i]!)) out.push(chars[i++]!);
  const rest = chars.slice(i).join("");
  if (rest) out.push(rest);
  return out;
}

export function displayKeys(keys: string | readonly string[]): string[] {
  const list = splitKeys(keys);
  if (isMacPlatform()) return list;
  const mods = new Set<string>();
  const others: string[] = [];
  for (const k of list) {
    if (WORDS[k]) mods.add(WORDS[k]);
    else others.push(OTHER_WORDS[k] ?? k);
  }
  return [...ORDER.filter((m) => mods.has(m)), ...others];
}

export const displayKeysText = (keys: string | readonly string[]) => displayKeys(keys).join("+");

// "{⌘K}" in a text becomes "Ctrl+K" off a Mac, "⌘K" on one.
export function expandShortcutPlaceholders(text: string): string {
  return text.replace(/\{([^}]*)\}/g, (_, group: string) => {
    if (isMacPlatform()) return group;
    return displayKeys(group)
      .map((k) => (k === "+" ? "Plus" : k === "−" ? "Minus" : k))
      .join("+");
  });
}
