// Names for new entries and checks on names the user types.

const lower = (names: Iterable<string>) => new Set([...names].map((n) => n.toLowerCase()));

function nextFreeName(existing: Iterable<string>, stem: string, ext: string): string {
  const taken = lower(existing);
  if (!taken.has((stem + ext).toLowerCase())) return stem + ext;
  for (let n = 2; ; n++) {
    const name = `${stem} ${n}${ext}`;
    if (!taken.has(name.toLowerCase())) return name;
  }
}

export const nextUntitledName = (existing: Iterable<string>) => nextFreeName(existing, "Untitled", ".md");
export const nextFolderName = (existing: Iterable<string>) => nextFreeName(existing, "New Folder", "");

// A name that would move the entry elsewhere or is no name at all.
export function invalidNameReason(name: string): string | null {
  if (name === "" || name === "." || name === "..") return "That name isn't allowed.";
  if (name.includes("/") || name.includes("\\") || name.includes("\0")) return "Names can't contain “/” or “\\”.";
  return null;
}

// The new name for an inline rename, or null to cancel. The extension is
// kept aside; typing it again (in any case) does not double it.
export function renameTarget(typed: string, keptExtension: string, currentName: string): string | null {
  let text = typed.trim();
  if (keptExtension && text.toLowerCase().endsWith(keptExtension.toLowerCase())) {
    text = text.slice(0, text.length - keptExtension.length).trim();
  }
  if (text === "") return null;
  const name = text + keptExtension;
  return name === currentName ? null : name;
}

// The base shown in the rename field and the extension kept aside.
export function splitForRename(name: string, isDirectory: boolean): { base: string; extension: string } {
  const dot = name.lastIndexOf(".");
  if (isDirectory || dot <= 0) return { base: name, extension: "" };
  return { base: name.slice(0, dot), extension: name.slice(dot) };
}
