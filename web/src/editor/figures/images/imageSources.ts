// Image sources written in notes: their kind, where a local one points, and
// the names and relative paths of image files added to the "assets" folder.
export type ImageSourceKind = "unsupported" | "remote" | "data" | "absolute" | "relative";

export const LOCAL_IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "gif", "webp"];

export function classifyImageSource(src: string): ImageSourceKind {
  // eslint-disable-next-line no-control-regex -- control characters are what this rejects
  if (!src || /[\u0000-\u001f\u007f]/.test(src)) return "unsupported";
  if (/^https?:/i.test(src)) return "remote";
  if (/^data:image\//i.test(src)) return "data";
  if (/^[a-z][a-z0-9+.-]*:/i.test(src)) return "unsupported";
  const path = src.split(/[?#]/)[0]!;
  const ext = path.match(/\.([^./]+)$/)?.[1]?.toLowerCase();
  if (!ext || !LOCAL_IMAGE_EXTENSIONS.includes(ext)) return "unsupported";
  return src.startsWith("/") ? "absolute" : "relative";
}

function normalise(segments: string[]): string[] | null {
  const out: string[] = [];
  for (const s of segments) {
    if (s === "" || s === ".") continue;
    if (s === "..") {
      if (!out.length) return null;
      out.pop();
    } else out.push(s);
  }
  return out;
}

const split = (path: string) => path.split("/").filter((s) => s !== "");

// The file a local source names: "/x" from the resource root, anything else
// from the note's folder. Null when it leaves the root. Percent-escapes are
// decoded first, so "%2e%2e" is a "..".
export function resolveLocalImage(src: string, noteFolder: string, resourceRoot: string): string | null {
  let decoded = src.split(/[?#]/)[0]!;
  try {
    decoded = decodeURIComponent(decoded);
  } catch {
    // Left as written.
  }
  const root = split(resourceRoot);
  const base = decoded.startsWith("/") ? root : split(noteFolder);
  const all = normalise([...base, ...split(decoded)]);
  if (!all || all.length <= root.length || root.some((s, i) => all[i] !== s)) return null;
  return "/" + all.join("/");
}

export function assetUrl(path: string): string {
  return "asset://localhost/" + split(path).map(encodeURIComponent).join("/");
}

// A free file name in the assets folder for an image called `name`.
function assetBaseName(name: string, fallbackExt = "png"): { base: string; ext: string } {
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const rawExt = dot > 0 ? name.slice(dot + 1) : "";
  const base =
    stem
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, "-")
      .replace(/^-+|-+$/g, "") || "image";
  return { base, ext: (rawExt || fallbackExt).toLowerCase() };
}

export function freeAssetName(name: string, taken: (file: string) => boolean, fallbackExt = "png"): string {
  const { base, ext } = assetBaseName(name, fallbackExt);
  let candidate = `${base}.${ext}`;
  for (let n = 2; taken(candidate); n++) candidate = `${base}-${n}.${ext}`;
  return candidate;
}

// The source to write in a note for an image file: the path from the
// note's folder, "./" when it is below it.
export function relativeImageSource(noteFolder: string, imagePath: string): string {
  const from = split(noteFolder);
  const to = split(imagePath);
  let common = 0;
  while (common < from.length && common < to.length - 1 && from[common] === to[common]) common++;
  const ups = from.length - common;
  const head = ups ? Array(ups).fill("..") : ["."];
  return [...head, ...to.slice(common)].join("/");
}

export function pastedImageName(file: { name?: string; type?: string }, now: Date = new Date()): string | null {
  const fromName = file.name?.match(/\.([^./]+)$/)?.[1]?.toLowerCase();
  const fromType = file.type
    ?.match(/^image\/([a-z0-9.+-]+)/i)?.[1]
    ?.toLowerCase()
    .replace("jpeg", "jpg");
  const ext = fromName ?? fromType ?? "png";
  if (!LOCAL_IMAGE_EXTENSIONS.includes(ext)) return null;
  if (file.name && file.name.trim()) return fromName ? file.name : `${file.name}.${ext}`;
  return `pasted-${now.toISOString().replace(/[:.]/g, "-")}.${ext}`;
}
