import { isMacPlatform } from "../host/native";

// "Mac → Cmd, else Ctrl".
export const primaryModifierSymbol = () => (isMacPlatform() ? "⌘" : "Ctrl");
export const displayKeys = (keys: string[]) => keys.map((k) => (k === "Mod" ? primaryModifierSymbol() : k));
export const hasPrimaryModifier = (e: KeyboardEvent | React.KeyboardEvent) => e.ctrlKey || e.metaKey;
