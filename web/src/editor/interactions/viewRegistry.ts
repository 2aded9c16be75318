import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { create } from "zustand";

// Rich editor views alive now, so the overlays rendered beside a view can
// find it, and a way to hear about its updates.
export const useInteractionViews = create<{ views: EditorView[] }>()(() => ({ views: [] }));

const listeners = new WeakMap<EditorView, Set<() => void>>();

export function onViewUpdate(view: EditorView, cb: () => void): () => void {
  let set = listeners.get(view);
  if (!set) {
    set = new Set();
    listeners.set(view, set);
  }
  set.add(cb);
  return () => set!.delete(cb);
}

export function viewRegistryPlugin(): Plugin {
  return new Plugin({
    key: new PluginKey("lirn-interaction-views"),
    view(view) {
      useInteractionViews.setState((s) => ({ views: [...s.views, view] }));
      return {
        update(v) {
          listeners.get(v)?.forEach((cb) => cb());
        },
        destroy() {
          useInteractionViews.setState((s) => ({ views: s.views.filter((x) => x !== view) }));
          listeners.delete(view);
        },
      };
    },
  });
}
