// Path data of the icon set: 24-unit grid, drawn with 2-unit round strokes.
const c = (cx: number, cy: number, r: number) =>
  `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0`;
const rect = (x: number, y: number, w: number, h: number, r = 2) =>
  `M${x + r} ${y}h${w - 2 * r}a${r} ${r} 0 0 1 ${r} ${r}v${h - 2 * r}a${r} ${r} 0 0 1 ${-r} ${r}h${-(w - 2 * r)}a${r} ${r} 0 0 1 ${-r} ${-r}v${-(h - 2 * r)}a${r} ${r} 0 0 1 ${r} ${-r}z`;
const page = "M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8zM14 3v5h5";
const folder = "M20 20a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-8l-2-3H4a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2z";

export const ICON_PATHS: Record<string, string> = {
  "align-center": "M21 6H3M17 12H7M19 18H5",
  "align-left": "M21 6H3M15 12H3M17 18H3",
  "align-right": "M21 6H3M21 12H9M21 18H7",
  "arrow-down": "M12 5v14M19 12l-7 7-7-7",
  "arrow-down-01": "M3 16l4 4 4-4M7 20V4M17 4h2v6M15 10h4" + c(17, 17, 3),
  "arrow-down-10": "M3 16l4 4 4-4M7 20V4M17 14h2v6M15 20h4" + c(17, 7, 3),
  "arrow-down-a-z": "M3 16l4 4 4-4M7 20V4M15 10l2.5-6 2.5 6M15.8 8h3.4M15 14h5l-5 6h5",
  "arrow-down-to-line": "M12 17V3M6 11l6 6 6-6M19 21H5",
  "arrow-down-z-a": "M3 16l4 4 4-4M7 20V4M15 4h5l-5 6h5M15 20l2.5-6 2.5 6M15.8 18h3.4",
  "arrow-left": "M19 12H5M12 19l-7-7 7-7",
  "arrow-left-to-line": "M3 19V5M13 6l-6 6 6 6M7 12h14",
  "arrow-right-to-line": "M17 12H3M11 18l6-6-6-6M21 5v14",
  "arrow-up": "M12 19V5M5 12l7-7 7 7",
  "arrow-up-down": "M21 16l-4 4-4-4M17 20V4M3 8l4-4 4 4M7 4v16",
  "arrow-up-right": "M7 17L17 7M7 7h10v10",
  "arrow-up-to-line": "M5 3h14M18 13l-6-6-6 6M12 7v14",
  atom:
    c(12, 12, 1) +
    "M20.2 20.2c2-2-.6-7.9-5.7-13.1C9.4 2 3.8-.6 1.8 1.4s.6 7.9 5.7 13.1c5.1 5.1 10.7 7.7 12.7 5.7zM15.7 15.7c5.1-5.1 7.7-10.7 5.7-12.7s-7.9.6-13.1 5.7C3.3 13.8.7 19.4 2.7 21.4s7.9-.6 13-5.7z",
  bold: "M6 12h9a4 4 0 0 1 0 8H7a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1h7a4 4 0 0 1 0 8",
  braces:
    "M8 3H7a2 2 0 0 0-2 2v5a2 2 0 0 1-2 2 2 2 0 0 1 2 2v5a2 2 0 0 0 2 2h1M16 21h1a2 2 0 0 0 2-2v-5a2 2 0 0 1 2-2 2 2 0 0 1-2-2V5a2 2 0 0 0-2-2h-1",
  brackets: "M16 3h3v18h-3M8 21H5V3h3",
  "case-sensitive": "M3 15l4-8 4 8M4 13h6M15 11a3 3 0 1 0 0 4M21 9v6",
  check: "M20 6L9 17l-5-5",
  "chevron-down": "M6 9l6 6 6-6",
  "chevron-left": "M15 18l-6-6 6-6",
  "chevron-right": "M9 18l6-6-6-6",
  "chevron-up": "M18 15l-6-6-6 6",
  circle: c(12, 12, 10),
  "circle-check": c(12, 12, 10) + "M9 12l2 2 4-4",
  clipboard: rect(8, 2, 8, 4, 1) + "M16 4h2a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h2",
  "clock-arrow-down": c(12, 12, 9) + "M12 7v5l2 1M17 16v6M14 19l3 3 3-3",
  "clock-arrow-up": c(12, 12, 9) + "M12 7v5l2 1M17 22v-6M14 19l3-3 3 3",
  code: "M16 18l6-6-6-6M8 6l-6 6 6 6",
  "code-xml": "M18 16l4-4-4-4M6 8l-4 4 4 4M14.5 4l-5 16",
  "columns-2": rect(3, 3, 18, 18) + "M12 3v18",
  copy: rect(8, 8, 14, 14) + "M4 16c-1.1 0-2-.9-2-2V4c0-1.1.9-2 2-2h10c1.1 0 2 .9 2 2",
  dock: "M2 8h20" + rect(2, 4, 20, 16) + "M6 16h12",
  ellipsis: c(12, 12, 1) + c(19, 12, 1) + c(5, 12, 1),
  "external-link": "M15 3h6v6M10 14L21 3M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6",
  file: page,
  "file-down": page + "M12 18v-6M9 15l3 3 3-3",
  "file-plus": page + "M12 11v6M9 14h6",
  "file-question": page + "M10 12a2 2 0 1 1 3 1.7c-.6.4-1 .8-1 1.3M12 18h.01",
  "file-text": page + "M9 13h6M9 17h6",
  "file-warning": page + "M12 11v3M12 17h.01",
  focus:
    c(12, 12, 3) + "M3 7V5a2 2 0 0 1 2-2h2M17 3h2a2 2 0 0 1 2 2v2M21 17v2a2 2 0 0 1-2 2h-2M7 21H5a2 2 0 0 1-2-2v-2",
  "focus-exit":
    "M3 7V5a2 2 0 0 1 2-2h2M17 3h2a2 2 0 0 1 2 2v2M21 17v2a2 2 0 0 1-2 2h-2M7 21H5a2 2 0 0 1-2-2v-2M9 9l6 6M15 9l-6 6",
  "folder-closed": folder + "M2 10h20",
  "folder-open":
    "M6 14l1.5-2.9A2 2 0 0 1 9.2 10H20a2 2 0 0 1 1.9 2.5l-1.5 6A2 2 0 0 1 18.5 20H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4l2 3h8a2 2 0 0 1 2 2v2",
  "hard-drive":
    "M22 12H2M5.5 5.1L2 12v6a2 2 0 0 0 2 2h16a2 2 0 0 0 2-2v-6l-3.5-6.9A2 2 0 0 0 16.8 4H7.2a2 2 0 0 0-1.7 1.1zM6 16h.01M10 16h.01",
  hash: "M4 9h16M4 15h16M10 3L8 21M16 3l-2 18",
  heading: "M6 12h12M6 20V4M18 20V4",
  "heading-1": "M4 12h8M4 18V6M12 18V6M17 12l3-2v8",
  "heading-2": "M4 12h8M4 18V6M12 18V6M21 18h-4c0-4 4-3 4-6 0-1.5-2-2.5-4-1",
  "heading-3":
    "M4 12h8M4 18V6M12 18V6M17.5 10.5c1.7-1 3.5 0 3.5 1.5a2 2 0 0 1-2 2M17 17.5c2 1.5 4 .3 4-1.5a2 2 0 0 0-2-2",
  "heading-4": "M12 18V6M17 10v3a1 1 0 0 0 1 1h3M21 10v8M4 12h8M4 18V6",
  image: rect(3, 3, 18, 18) + c(9, 9, 2) + "M21 15l-3.1-3.1a2 2 0 0 0-2.8 0L6 21",
  italic: "M19 4h-9M14 20H5M15 4L9 20",
  "layers-2":
    "M13 13.7a2 2 0 0 1-2 0l-8.6-4.9a1 1 0 0 1 0-1.7L11 2.3a2 2 0 0 1 2 0l8.6 4.8a1 1 0 0 1 0 1.7zM2 14.5l9 5.2a2 2 0 0 0 2 0l9-5.2",
  "layers-plus":
    "M13 13.7a2 2 0 0 1-2 0l-8.6-4.9a1 1 0 0 1 0-1.7L11 2.3a2 2 0 0 1 2 0l8.6 4.8a1 1 0 0 1 0 1.7zM2 14.5l9 5.2a2 2 0 0 0 2 0l2-1.2M19 15v6M16 18h6",
  "link-2": "M9 17H7A5 5 0 0 1 7 7h2M15 7h2a5 5 0 1 1 0 10h-2M8 12h8",
  list: "M3 12h.01M3 18h.01M3 6h.01M8 12h13M8 18h13M8 6h13",
  "list-checks": "M13 5h8M13 12h8M13 19h8M3 17l2 2 4-4M3 7l2 2 4-4",
  "list-ordered": "M10 6h11M10 12h11M10 18h11M4 6h1v4M4 10h2M6 18H4c0-1 2-2 2-3s-1-1.5-2-1",
  "list-plus": "M11 12H3M16 6H3M16 18H3M18 9v6M21 12h-6",
  "list-tree": "M21 12h-8M21 6H8M21 18h-8M3 6v4c0 1.1.9 2 2 2h3M3 10v6c0 1.1.9 2 2 2h3",
  "loader-2": "M21 12a9 9 0 1 1-6.2-8.6",
  lock: rect(3, 11, 18, 11) + "M7 11V7a5 5 0 0 1 10 0v4",
  merge: "M8 6l4-4 4 4M12 2v10.3a4 4 0 0 1-1.2 2.8L4 22M20 22l-5-5",
  minus: "M5 12h14",
  moon: "M12 3a6 6 0 0 0 9 9 9 9 0 1 1-9-9z",
  "panel-left": rect(3, 3, 18, 18) + "M9 3v18",
  "pencil-line": "M12 20h9M16.4 3.6a2.1 2.1 0 1 1 3 3L7 19l-4 1 1-4z",
  pilcrow: "M13 4v16M17 4v16M19 4H9.5a4.5 4.5 0 0 0 0 9H13",
  plus: "M5 12h14M12 5v14",
  quote:
    "M16 3a2 2 0 0 0-2 2v6a2 2 0 0 0 2 2 1 1 0 0 1 1 1v1a2 2 0 0 1-2 2 1 1 0 0 0-1 1v2a1 1 0 0 0 1 1 6 6 0 0 0 6-6V5a2 2 0 0 0-2-2zM5 3a2 2 0 0 0-2 2v6a2 2 0 0 0 2 2 1 1 0 0 1 1 1v1a2 2 0 0 1-2 2 1 1 0 0 0-1 1v2a1 1 0 0 0 1 1 6 6 0 0 0 6-6V5a2 2 0 0 0-2-2z",
  radical: "M3 12h3l3 8 4-16h8",
  "refresh-cw": "M3 12a9 9 0 0 1 15-6.7L21 8M21 3v5h-5M21 12a9 9 0 0 1-15 6.7L3 16M8 16H3v5",
  return: "M9 10l-5 5 5 5M20 4v7a4 4 0 0 1-4 4H4",
  "rotate-ccw": "M3 12a9 9 0 1 0 9-9 9.8 9.8 0 0 0-6.7 2.7L3 8M3 3v5h5",
  "rows-2": rect(3, 3, 18, 18) + "M3 12h18",
  search: c(11, 11, 7) + "M21 21l-4.3-4.3",
  "settings-2": "M20 7h-9M14 17H5" + c(17, 17, 3) + c(7, 7, 3),
  shapes:
    "M8.3 10a.7.7 0 0 1-.6-1.1l3.7-6a.7.7 0 0 1 1.2 0l3.7 6a.7.7 0 0 1-.6 1.1z" +
    rect(3, 14, 7, 7, 1) +
    c(17.5, 17.5, 3.5),
  sigma: "M18 7V5a1 1 0 0 0-1-1H6.5a.5.5 0 0 0-.4.8l4.5 6a2 2 0 0 1 0 2.4l-4.5 6a.5.5 0 0 0 .4.8H17a1 1 0 0 0 1-1v-2",
  split: "M16 3h5v5M8 3H3v5M12 22v-8.3a4 4 0 0 0-1.2-2.8L3 3M15 9l6-6",
  "standard-width": "M8 3v18M16 3v18" + rect(3, 3, 18, 18),
  strikethrough: "M16 4H9a3 3 0 0 0-2.8 4M14 12a4 4 0 0 1 0 8H6M4 12h16",
  sun:
    c(12, 12, 4) +
    "M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M6.3 17.7l-1.4 1.4M19.1 4.9l-1.4 1.4",
  "sun-moon":
    "M12 8a2.8 2.8 0 0 0 4 4" +
    c(12, 12, 4) +
    "M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M6.3 17.7l-1.4 1.4M19.1 4.9l-1.4 1.4",
  table: rect(3, 3, 18, 18) + "M3 9h18M3 15h18M12 3v18",
  "trash-2": "M3 6h18M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2M10 11v6M14 11v6",
  "triangle-alert": "M21.7 18l-8-14a2 2 0 0 0-3.5 0l-8 14A2 2 0 0 0 4 21h16a2 2 0 0 0 1.7-3M12 9v4M12 17h.01",
  "wide-view": "M3 3v18M21 3v18M7 12h10M10 9l-3 3 3 3M14 9l3 3-3 3",
  workflow: rect(3, 3, 8, 8) + "M7 11v4a2 2 0 0 0 2 2h4" + rect(13, 13, 8, 8),
  "wrap-text": "M3 6h18M3 12h15a3 3 0 1 1 0 6h-4M16 16l-2 2 2 2M3 18h7",
  wrench:
    "M14.7 6.3a1 1 0 0 0 0 1.4l1.6 1.6a1 1 0 0 0 1.4 0l3.8-3.8a6 6 0 0 1-7.9 7.9l-6.9 6.9a2.1 2.1 0 0 1-3-3l6.9-6.9a6 6 0 0 1 7.9-7.9z",
  x: "M18 6L6 18M6 6l12 12",
};
