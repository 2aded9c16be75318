// Feature modules that fill the long-note editor's extension slots. Each
// import registers its extensions (see slots.ts).
import "./editing/install";
import "./blocks/install";
import "../merge/longNoteSlot";

export {};
