// The long-note editor's key bindings (the non-Mac forms; CodeMirror maps Mod to Cmd on a Mac).
import { historyKeymap, indentLess, insertTab, standardKeymap } from "@codemirror/commands";
import { EditorSelection, type StateCommand } from "@codemirror/state";
import type { KeyBinding } from "@codemirror/view";
import { editorKeys } from "../../../../shared/commandKeys";
import { deleteMarkedBackward, markExitRight, toggleMark } from "../inline/marks";
import { fenceOnEnter, revertConversion } from "../inline/typingRules";
import { blockAt, isCode } from "../syntax";
import { insertCodeBlock, quoteBlock, setHeading, setParagraph } from "./blocks";
import { blankLineKeymap } from "./blankLines";
import { backspaceLongNote, deleteForwardLongNote } from "./deletes";
import { exitContainer, insertNewlineLongNote, insertSoftBreak } from "./enter";
import {
  indentListItem,
  itemAt,
  outdentListItem,
  setBulletItem,
  setOrderedItem,
  toggleBulletList,
  toggleOrderedList,
} from "./lists";
import { deleteWord, moveWord } from "./words";

const inCode: (cmd: StateCommand) => StateCommand = (cmd) => (target) => {
  const leaf = blockAt(target.state, target.state.selection.main.head).leaf;
  return leaf && isCode(leaf.name) ? cmd(target) : false;
};

const onItem: (cmd: StateCommand) => StateCommand = (cmd) => (target) =>
  itemAt(target.state, target.state.selection.main.head) ? cmd(target) : false;

/** Tab and Shift-Tab do nothing outside lists and code. */
const swallow: StateCommand = () => true;

const collapseSelection: StateCommand = ({ state, dispatch }) => {
  const sel = state.selection;
  if (sel.ranges.length > 1) {
    dispatch(state.update({ selection: EditorSelection.create([sel.main]), userEvent: "select" }));
    return true;
  }
  if (!sel.main.empty) {
    dispatch(state.update({ selection: EditorSelection.cursor(sel.main.head), userEvent: "select" }));
    return true;
  }
  return false;
};

// The registry's n-th heading chord makes a heading of level n.
const headingKeys: KeyBinding[] = editorKeys("key:heading").map((key, i) => ({ key, run: setHeading(i + 1) }));

// The marks' chords are the registry's, so the palette shows what is bound.
const markKeys: KeyBinding[] = (
  [
    ["action:bold", "bold"],
    ["action:italic", "italic"],
    ["action:code", "code"],
    ["action:strikethrough", "strike"],
  ] as const
).flatMap(([id, mark]) => editorKeys(id).map((key) => ({ key, run: toggleMark(mark) })));

/** The revert layer and the mark exit sit above the main editing keys. */
export const typingKeymap: KeyBinding[] = [
  { key: "Backspace", run: revertConversion },
  { key: "Enter", run: fenceOnEnter },
];
export const markExitKeymap: KeyBinding[] = [{ key: "ArrowRight", run: markExitRight }];

export const wordKeymap: KeyBinding[] = [
  { key: "Mod-ArrowLeft", mac: "Alt-ArrowLeft", run: moveWord(false), shift: moveWord(false, true) },
  { key: "Mod-ArrowRight", mac: "Alt-ArrowRight", run: moveWord(true), shift: moveWord(true, true) },
  { key: "Mod-Backspace", mac: "Alt-Backspace", run: deleteWord(false) },
  { key: "Mod-Delete", mac: "Alt-Delete", run: deleteWord(true) },
];

export const editingKeymap: KeyBinding[] = [
  { key: "Enter", run: insertNewlineLongNote },
  { key: "Shift-Enter", run: insertSoftBreak },
  { key: "Mod-Enter", run: exitContainer },
  { key: "Backspace", run: (t) => deleteMarkedBackward(t) || backspaceLongNote(t) },
  { key: "Delete", run: deleteForwardLongNote },
  { key: "Tab", run: (t) => inCode(insertTab)(t) || onItem(indentListItem)(t) || swallow(t) },
  { key: "Shift-Tab", run: (t) => inCode(indentLess)(t) || onItem(outdentListItem)(t) || swallow(t) },
  { key: "Mod-]", run: onItem(indentListItem) },
  { key: "Mod-[", run: onItem(outdentListItem) },
  ...markKeys,
  ...headingKeys,
  { key: "Mod-Alt-0", run: setParagraph },
  ...editorKeys("key:ordered-list").map((key) => ({ key, run: toggleOrderedList })),
  ...editorKeys("key:bullet-list").map((key) => ({ key, run: toggleBulletList })),
  { key: "Mod-Alt-7", run: setOrderedItem },
  { key: "Mod-Alt-8", run: setBulletItem },
  { key: "Mod-Shift-b", run: quoteBlock },
  { key: "Mod-Alt-c", run: insertCodeBlock },
];

/** Escape, the blank-line layer, CodeMirror's standard keys, undo and redo. */
export const baseKeymap: KeyBinding[] = [
  { key: "Escape", run: collapseSelection },
  ...blankLineKeymap,
  ...standardKeymap,
  ...historyKeymap,
];
