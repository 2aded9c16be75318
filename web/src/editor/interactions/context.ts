import type { EditorView } from "@milkdown/kit/prose/view";

export interface InteractionContext {
  filePath: string;
  workspacePath: string;
}

const contexts = new WeakMap<EditorView, InteractionContext>();

// The note a view shows, for commands that need its path.
export function setInteractionContext(view: EditorView, ctx: InteractionContext): void {
  contexts.set(view, ctx);
}

export function interactionContextOf(view: EditorView): InteractionContext {
  return contexts.get(view) ?? { filePath: "", workspacePath: "" };
}
