// Modules that fill the long-note editor's extension slots. Each import
// registers its extensions (see slots.ts); the editor's own come first, so
// they lead the slots they share.
import "./coreSlots";
import "./editing/install";
import "./blocks/install";
import "./reviewSlot";

export {};
