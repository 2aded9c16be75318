// Where a lower layer reaches the app at run time: the app registers, the
// lower layer calls through (every such hook: web/scripts/check-layers.mjs).

// Commands the action list reaches through features that register them when
// they load (the editors, Use in Agent, PDF export). An unregistered command
// leaves its action disabled.
export interface ActionHooks {
  // Toggles inline code on the active editor's selection.
  toggleInlineCode?: () => void;
  // Toggles a mark in the long note showing `path`; false when it is not one.
  formatLongNote?: (kind: "bold" | "italic" | "strike" | "code", path: string | null) => boolean;
  // Opens the data view's find bar of a CSV or TSV file with a query.
  openDataViewFind?: (path: string, query: string) => void;
  // Use in Agent for a file, with its availability.
  useInAgent?: (path: string) => void;
  useInAgentAvailability?: (path: string | null) => { enabled: boolean; reason?: string };
  // PDF export of a loaded note.
  exportPdf?: (path: string) => void;
}

const hooks: ActionHooks = {};
const listeners = new Set<() => void>();

export function registerActionHooks(next: ActionHooks): () => void {
  Object.assign(hooks, next);
  listeners.forEach((l) => l());
  return () => {
    for (const key of Object.keys(next) as (keyof ActionHooks)[]) if (hooks[key] === next[key]) delete hooks[key];
    listeners.forEach((l) => l());
  };
}

export const actionHooks = (): Readonly<ActionHooks> => hooks;

// An editor has drawn the note at `path`: the launch reveals the window once
// the active note is drawn.
export const launchHooks: { editorDrawn(path: string): void } = { editorDrawn: () => {} };
