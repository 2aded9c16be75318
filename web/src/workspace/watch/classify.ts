import type { WatchEvent } from "../../host/fs";

export type BatchType = "rename" | "modify" | "create" | "remove" | "other";
export type PathKind = "structural" | "content";

export interface Classified {
  ignore: boolean;
  type: BatchType;
  kind: PathKind;
}

// Access is ignored; a rename is structural; other modifications are content;
// everything else is structural.
export function classifyEvent(type: WatchEvent["type"]): Classified {
  switch (type) {
    case "access":
      return { ignore: true, type: "other", kind: "content" };
    case "modify-rename":
      return { ignore: false, type: "rename", kind: "structural" };
    case "modify-data":
    case "modify-other":
      return { ignore: false, type: "modify", kind: "content" };
    case "create":
      return { ignore: false, type: "create", kind: "structural" };
    case "remove":
      return { ignore: false, type: "remove", kind: "structural" };
    default:
      return { ignore: false, type: "other", kind: "structural" };
  }
}
