// What the rich editor includes from its interactions.
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import { interactionPlugins, interactionsMilkdownPlugin } from "./plugins";

export const richEditorInteractions: MilkdownPlugin[] = [
  interactionsMilkdownPlugin((schema) => interactionPlugins(schema)),
];

export { interactionPlugins, interactionsMilkdownPlugin, plainTextInteractionPlugins } from "./plugins";
export {
  editorCommands,
  editorCommand,
  runEditorCommand,
  shortcutLabel,
  toggleList,
  openLinkEditor,
  type EditorCommand,
} from "./commands";
export { setInteractionContext, type InteractionContext } from "./context";
export { setInteractionHooks, type InteractionHooks } from "./hooks";
export { SlashMenu } from "./slash/SlashMenu";
export { FindBar, type FindBarProps } from "../../find-bar/FindBar";
export {
  useFindBarStore,
  openFindBar,
  closeFindBar,
  setQuery,
  toggleCaseSensitive,
  next,
  prev,
  setMatchInfo,
  connectFindTarget,
  disconnectFindTarget,
  type FindController,
  type MatchInfo,
} from "../../stores/findBar";
export { findControllerOf, findKey, setFindRenderedRanges } from "./find/findPlugin";
export { insertionMarkerKey, setInsertionMark } from "./insertionMarker";
export { linkEditingKey, linkRangeAt, normaliseHref } from "./linkEditing";
export { useLinkEditorStore, useWikilinkPickerStore, POPUP_CLOSING_MS } from "./popupStores";
export { popupTargetFor, wikilinkText, type PopupTarget } from "./popupTarget";
export { RichEditorInteractions, type RichEditorInteractionsProps } from "./RichEditorInteractions";
export { ContextMenu, useContextMenu, type ContextMenuItem, type ContextMenuProps } from "../../shared/ContextMenu";
export { pastedMarkdown, type PastedContent, type PasteContext, type PasteContainer } from "./pastedMarkdown";
export { findPlugin } from "./find/findPlugin";
export { TextToolbar, TableToolbar } from "./Toolbars";
