// What the rich editor includes from its interactions.
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import { interactionPlugins, interactionsMilkdownPlugin } from "./plugins";

export const richEditorInteractions: MilkdownPlugin[] = [
  interactionsMilkdownPlugin((schema) => interactionPlugins(schema)),
];

export { plainTextInteractionPlugins } from "./plugins";
export { RichEditorInteractions } from "./RichEditorInteractions";
