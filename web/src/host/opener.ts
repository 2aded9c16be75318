import { invoke } from "./native";

export const opener = {
  openUrl: (url: string) => invoke<void>("plugin:opener|open_url", { url }),
  openPath: (path: string) => invoke<void>("plugin:opener|open_path", { path }),
  revealItemInDir: (path: string) => invoke<void>("plugin:opener|reveal_item_in_dir", { path }),
};
