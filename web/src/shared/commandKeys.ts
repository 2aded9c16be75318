// The keys of every command: the one table that the window's key listener,
// the palette, the shortcut sheet, the native menu and the editors' keymaps
// read. Chords are in ⌘ notation (see keys.ts); the first is the one shown.
// The handlers live with their features and are found by the command's id:
// the palette's in the action list, the window's in its key listener, the
// formatting ones in each editor's keymap.
import { hasPrimaryModifier, isCopyPathChord } from "./keys";
import table from "./commandKeys.json";

export type Chord = readonly string[];

export interface CommandKey {
  readonly chords: readonly Chord[];
  /** Who hears the chord: the window's listener, the settings' own listener
   *  (which every page has), or the focused editor's keymap. */
  readonly scope: "window" | "settings" | "editor";
  /** What the sheet shows when it is not the first chord ("⌘ 1…8"). */
  readonly shown?: Chord;
  /** Its keys are swallowed while Settings is open. */
  readonly blockedBySettings?: true;
  /** The native menu items that carry it, each with its accelerator. */
  readonly menu?: readonly { readonly id: string; readonly accelerator: string }[];
}

// The table itself is data (commandKeys.json), so the desktop tests walk
// the same chords. Notes on its entries:
// - strikethrough: Ctrl+Shift+X as the palette shows it, and Ctrl+Alt+X,
//   which the editors have always bound;
// - copy-path: Ctrl+Alt+P off a Mac, Cmd+Ctrl+P on one (⌃⌘), Shift or not;
// - shortcut-help: its two menu items spell the same key two ways;
// - settings: heard by the settings' own listener, which every page has;
// - dismiss: a key alone; every listener that shows something closes it;
// - heading: its n-th chord makes a heading of level n.
const SCOPES = new Set(["window", "settings", "editor"]);
for (const [id, key] of Object.entries(table)) {
  if (!SCOPES.has(key.scope)) throw new Error(`${id}: no scope ${key.scope}`);
}
export const COMMAND_KEYS = table as Record<keyof typeof table, CommandKey>;

export type CommandId = keyof typeof table;

const entries = Object.entries(COMMAND_KEYS) as [CommandId, CommandKey][];

export const commandKey = (id: CommandId): CommandKey => COMMAND_KEYS[id];
export const isCommandId = (id: string): id is CommandId => Object.hasOwn(COMMAND_KEYS, id);

/** A command's chord at `index` (a heading's level less one). */
export const chordAt = (id: CommandId, index = 0): string[] => [...COMMAND_KEYS[id].chords[index]!];

/** The keys shown for a command: its sheet form, else its first chord. */
export const shownKeys = (id: CommandId): string[] => {
  const key = COMMAND_KEYS[id];
  return [...(key.shown ?? key.chords[0]!)];
};

// Modifiers in one order, so a chord and a pressed key compare as text.
const MODIFIER_ORDER = ["⌃", "⌘", "⌥", "⇧"];
const chordText = (chord: Chord): string => {
  const mods = MODIFIER_ORDER.filter((m) => chord.includes(m)).join("");
  const key = chord.filter((k) => !MODIFIER_ORDER.includes(k)).join("");
  return mods + key.toUpperCase();
};

const byChord = new Map<string, CommandId>();
for (const [id, key] of entries) {
  for (const chord of key.chords) {
    const text = chordText(chord);
    const taken = byChord.get(text);
    if (taken && taken !== id) throw new Error(`${text} is bound to ${taken} and ${id}`);
    byChord.set(text, id);
  }
}

/** The command a key press names, or none. Either Ctrl or the command key
 *  counts as ⌘; the copy-path chord (see keys.ts) counts as ⌃⌘. */
export function commandForKey(e: KeyboardEvent): CommandId | null {
  if (!hasPrimaryModifier(e)) return null;
  const key = e.key.length === 1 ? e.key.toUpperCase() : e.key;
  const shift = e.shiftKey ? "⇧" : "";
  if (isCopyPathChord(e)) {
    const id = byChord.get(`⌃⌘${shift}${key}`);
    if (id) return id;
  }
  return byChord.get(`⌘${e.altKey ? "⌥" : ""}${shift}${key}`) ?? null;
}

/** Whether a key press is one of the command's chords. A key alone (Escape)
 *  counts without Ctrl and the command key, whatever else is held. */
export function pressesCommand(id: CommandId, e: KeyboardEvent): boolean {
  if (hasPrimaryModifier(e)) return commandForKey(e) === id;
  return COMMAND_KEYS[id].chords.some((chord) => chord.length === 1 && chord[0] === e.key);
}

const EDITOR_MODIFIERS: Record<string, string> = { "⌘": "Mod", "⌥": "Alt", "⇧": "Shift" };

/** A formatting command's chords as the editors' keymaps write them ("Mod-Shift-x"). */
export function editorKeys(id: CommandId): string[] {
  const key = COMMAND_KEYS[id];
  if (key.scope !== "editor") throw new Error(`${id} is not an editor's key`);
  return key.chords.map((chord) => {
    const mods = MODIFIER_ORDER.filter((m) => chord.includes(m)).map((m) => EDITOR_MODIFIERS[m]!);
    const rest = chord.filter((k) => !MODIFIER_ORDER.includes(k)).join("");
    return [...mods, rest.toLowerCase()].join("-");
  });
}

/** The commands a listener of this scope hears. */

/** The keys (lower-cased) that Settings swallows whatever the modifiers. */
export const settingsBlockedKeys = (): Set<string> =>
  new Set(
    entries
      .filter(([, key]) => key.blockedBySettings)
      .flatMap(([, key]) => key.chords.map((c) => c[c.length - 1]!.toLowerCase())),
  );

/** Every native menu item's accelerator, by menu item id. */
export const menuAccelerators = (): Record<string, string> =>
  Object.fromEntries(entries.flatMap(([, key]) => (key.menu ?? []).map((m) => [m.id, m.accelerator])));
