import type { EditorView } from "@milkdown/kit/prose/view";

// Seams to features that live elsewhere (image insertion, the Properties
// panel, the link editor and wikilink picker popups). Each is optional: until
// its owner installs it, the command that needs it does nothing.
export interface InteractionHooks {
  openImageInsertion?(view: EditorView, pos: number, filePath: string, workspacePath: string): Promise<void> | void;
  startAddingProperty?(filePath: string): void;
}

export const interactionHooks: InteractionHooks = {};

export function setInteractionHooks(hooks: Partial<InteractionHooks>): void {
  Object.assign(interactionHooks, hooks);
}
