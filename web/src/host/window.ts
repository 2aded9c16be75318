import { invoke, isDesktopHost, listen, type Unlisten } from "./native";

// Operations on the page's own window. Off the desktop they do nothing.
async function call<T>(cmd: string, args?: Record<string, unknown>): Promise<T | undefined> {
  if (!isDesktopHost()) return undefined;
  return invoke<T>(`plugin:window|${cmd}`, args);
}

export const currentWindow = {
  setTitle: (title: string) => call<void>("set_title", { value: title }),
  minimize: () => call<void>("minimize"),
  toggleMaximize: () => call<void>("toggle_maximize"),
  close: () => call<void>("close"),
  startDragging: () => call<void>("start_dragging"),
  isMaximized: async () => (await call<boolean>("is_maximized")) === true,
  isFocused: async () => (await call<boolean>("is_focused")) !== false,
  setFocus: () => call<void>("set_focus"),
  setFullscreen: (value: boolean) => call<void>("set_fullscreen", { value }),
  isFullscreen: async () => (await call<boolean>("is_fullscreen")) === true,
  scaleFactor: async () => (await call<number>("scale_factor")) ?? 1,
  onResized: (handler: () => void): Unlisten => listen("window://resized", () => handler()),
  onFocusChanged: (handler: (focused: boolean) => void): Unlisten =>
    listen<boolean>("window://focus-changed", (focused) => handler(focused === true)),
};
