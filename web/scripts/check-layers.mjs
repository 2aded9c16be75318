// The front end's layers: each folder of src/ is a room on a floor. A file
// imports only from its own room, from rooms on lower floors, and from the
// rooms of its own floor that `beside` names; no files import each other in a
// circle, and neither do rooms (the editors import each other, so what they
// share lives on a floor below them). Tests keep the same order; src/test
// holds what tests share, and only tests import it.
//
// A lower room that must reach a higher one goes through a hook the higher one
// sets at run time. These are all of them:
//   actionHooks, launchHooks     editors and features give the app the commands of
//     (shared/hooks)             its action list; an editor tells the launch it drew
//   quitSteps (shared/quit)      documents and editors add the steps run before quitting
//   setNavigator                 the app's router, for what opens a page from below
//     (shared/navigation)
//   closeHooks (stores/workspace) documents settle a note before its tab closes
//   setLinkFollower,             the browser page follows links and shows images
//   setWikilinkOpener,           through the bridge
//   setPageImageSource (editor)
//   registerImageDropTarget      editors take the images that drop hands over
//     (editor/figures/images/imageTargets)
// Other setters cross no layer: setFileBackends, setWatchStarter and
// setWorkspaceIndexClient are for tests; setInteractionHooks, setReleaseSaver,
// setDeferredSaver and registerLongNoteExtension keep modules of one room out
// of a circle.
//
//   node scripts/check-layers.mjs [src]    each fault on a line; exit 1 on any
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

// From the top floor down.
const floors = [
  ["main"], // the entry: starts the page
  ["app"], // the window: routes, pages, shell, palette, menus
  // the desktop's workspace, the browser's page, and the features beside them
  ["workspace", "bridge-page", "search", "pdf", "settings", "agent-bridge", "drop"],
  ["editor", "source-editor", "data-views"], // the editors
  ["find-bar"], // what every editor shows: the find bar
  ["documents"], // open files and their saving
  ["stores"], // the page's state
  ["shared"], // helpers that hold no state of the page
  ["host"], // the native side and the bridge API
];

// The rooms of its own floor that a room may import.
const EDITORS = ["editor", "source-editor", "data-views"];
const beside = {
  workspace: ["search", "pdf", "agent-bridge"],
  settings: ["agent-bridge"],
  drop: ["workspace"],
  ...Object.fromEntries(EDITORS.map((room) => [room, EDITORS])),
};

const TEST_SUPPORT = "test";
const floorOf = new Map(floors.flatMap((rooms, floor) => rooms.map((room) => [room, floor])));

const roomOf = (file) => {
  const first = file.split("/")[0];
  return first === "main.tsx" ? "main" : first;
};
const isTest = (file) => /\.test\.tsx?$/.test(file) || file.startsWith(`${TEST_SUPPORT}/`);

const known = (room) => room === TEST_SUPPORT || floorOf.has(room);

function mayImport(from, to) {
  if (to === TEST_SUPPORT) return isTest(from);
  const room = roomOf(from);
  if (room === to || room === TEST_SUPPORT) return true;
  const a = floorOf.get(room);
  const b = floorOf.get(to);
  return b > a || (b === a && (beside[room] ?? []).includes(to));
}

function sourceFiles(dir, root = dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path, root);
    return /\.tsx?$/.test(entry.name) && !entry.name.endsWith(".d.ts") ? [relative(root, path)] : [];
  });
}

// Every module a file names: imports, re-exports and import() (read by the
// compiler's scanner, so comments and strings are no imports), vi.mock() and
// new URL(..., import.meta.url) (a worker's script).
const OTHER_NAMES = /\bvi\.(?:do)?mock\(\s*["']([^"']+)["']|\bnew URL\(\s*["']([^"']+)["'],\s*import\.meta\.url\s*\)/g;

function specifiers(text) {
  const lineAt = (pos) => text.slice(0, pos).split("\n").length;
  const found = ts
    .preProcessFile(text, true, true)
    .importedFiles.map((f) => ({ spec: f.fileName, line: lineAt(f.pos) }));
  for (const m of text.matchAll(OTHER_NAMES)) found.push({ spec: m[1] ?? m[2], line: lineAt(m.index) });
  return found;
}

function resolveFile(files, from, spec) {
  const base = join(dirname(from), spec);
  const tries = [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")];
  return tries.find((candidate) => files.has(candidate)) ?? base;
}

// Files that import each other in a loop: each strongly connected group of
// the import graph, as one loop through it.
function circles(graph) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const groups = [];
  let next = 0;
  const connect = (v) => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        connect(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) !== index.get(v)) return;
    const group = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      group.push(w);
    } while (w !== v);
    if (group.length > 1 || graph.get(v)?.has(v)) groups.push(new Set(group));
  };
  for (const v of [...graph.keys()].sort()) if (!index.has(v)) connect(v);
  return groups.map((group) => ({ loop: loopThrough(graph, group), size: group.size }));
}

function loopThrough(graph, group) {
  const start = [...group].sort()[0];
  const cameFrom = new Map([[start, null]]);
  const queue = [start];
  while (queue.length) {
    const v = queue.shift();
    for (const w of [...(graph.get(v) ?? [])].sort()) {
      if (!group.has(w)) continue;
      if (w === start) {
        const loop = [start];
        for (let at = v; at !== start; at = cameFrom.get(at)) loop.splice(1, 0, at);
        return [...loop, start];
      }
      if (!cameFrom.has(w)) {
        cameFrom.set(w, v);
        queue.push(w);
      }
    }
  }
  return [start, start];
}

// The rooms as one graph of the imports they may make (one that goes up is
// named on its own); `through` names, for each arrow, the first file import
// that draws it.
function roomGraph(graph) {
  const rooms = new Map();
  const through = new Map();
  for (const [file, targets] of graph) {
    const from = roomOf(file);
    if (from === TEST_SUPPORT) continue;
    for (const target of [...targets].sort()) {
      const to = roomOf(target);
      if (to === from || to === TEST_SUPPORT || !known(from) || !known(to) || !mayImport(file, to)) continue;
      if (!rooms.has(from)) rooms.set(from, new Set());
      rooms.get(from).add(to);
      if (!through.has(`${from} ${to}`)) through.set(`${from} ${to}`, `src/${file} imports src/${target}`);
    }
  }
  return { rooms, through };
}

function checkLayers(srcDir) {
  const files = new Set(sourceFiles(srcDir));
  const faults = [];
  const rooms = new Set([...files].map(roomOf));
  for (const room of [...rooms].sort()) {
    if (!known(room)) faults.push(`src/${room}: on no floor; give it one in web/scripts/check-layers.mjs`);
  }
  const graph = new Map();
  for (const file of [...files].sort()) {
    const targets = new Set();
    graph.set(file, targets);
    for (const { spec, line } of specifiers(readFileSync(join(srcDir, file), "utf8"))) {
      if (!spec.startsWith(".")) continue;
      const target = resolveFile(files, file, spec);
      if (target.startsWith("..")) {
        faults.push(`src/${file}:${line}: imports "${spec}", outside src`);
        continue;
      }
      if (files.has(target)) targets.add(target);
      const room = roomOf(target);
      if (!known(roomOf(file)) || !known(room)) continue;
      if (!mayImport(file, room)) faults.push(`src/${file}:${line}: src/${roomOf(file)} must not import src/${target}`);
    }
  }
  for (const { loop, size } of circles(graph)) {
    const more = size > loop.length - 1 ? ` (and ${size - loop.length + 1} more files in the same circle)` : "";
    faults.push(`circle: ${loop.map((f) => `src/${f}`).join(" -> ")}${more}`);
  }
  const { rooms: roomImports, through } = roomGraph(graph);
  for (const { loop, size } of circles(roomImports)) {
    const steps = loop
      .slice(1)
      .map((room, i) => `src/${loop[i]} -> src/${room} (${through.get(`${loop[i]} ${room}`)})`);
    const more = size > loop.length - 1 ? ` (and ${size - loop.length + 1} more rooms in the same circle)` : "";
    faults.push(`rooms in a circle: ${steps.join(", ")}${more}`);
  }
  return faults;
}

const srcDir = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), "..", "src"));
const faults = checkLayers(srcDir);
for (const fault of faults) console.error(`check-layers: web/${fault}`);
if (faults.length === 0) console.log("check-layers: every front-end import is allowed");
process.exit(faults.length === 0 ? 0 : 1);
