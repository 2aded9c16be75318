// What's New: the release list, newest first. Shortcut groups in braces are
// expanded for the platform when shown.
export interface ReleaseNote {
  version: string;
  highlights: { title: string; body: string }[];
  media?: { kind: "video" | "image"; src: string; alt: string };
}

const RELEASE_NOTES: readonly ReleaseNote[] = [
  {
    version: "0.2.10",
    highlights: [
      { title: "Footnotes you can follow", body: "Click a footnote mark to jump to its note, and back again." },
      {
        title: "Very long notes stay quick",
        body: "Typing, scrolling and searching stay smooth in notes with many thousands of lines.",
      },
      {
        title: "Steadier around formulas and dividers",
        body: "The caret no longer jumps when it moves past math and horizontal rules.",
      },
    ],
  },
  {
    version: "0.2.8",
    highlights: [
      {
        title: "Focus on one file",
        body: "Press {⌘⇧F} to hide the sidebar and tabs and keep only your note on screen.",
      },
      {
        title: "Text the size you like",
        body: "Press {⌘+} and {⌘−} to change the text size of a file, and {⌘0} to go back.",
      },
      {
        title: "Room for wide notes",
        body: "Choose Wide view in the command palette ({⌘K}) to give tables and diagrams the whole window.",
      },
    ],
  },
  {
    version: "0.2.7",
    highlights: [
      { title: "Lirn has its own icons", body: "Every button and file type now uses Lirn's own drawn icons." },
    ],
  },
  {
    version: "0.2.6",
    highlights: [
      {
        title: "Write while your agent writes",
        body: "Changes your agent makes to an open note appear as you keep typing.",
      },
      {
        title: "You decide where you both changed it",
        body: "When you and your agent edit the same place, Lirn shows both versions and lets you choose.",
      },
      { title: "Opens ready", body: "Lirn comes back with your workspace and tabs exactly where you left them." },
    ],
  },
  {
    version: "0.2.5",
    highlights: [
      {
        title: "Wiki links that travel",
        body: "Wiki links are saved just as they are shown, so other Markdown applications can follow them.",
      },
    ],
  },
  {
    version: "0.2.4",
    highlights: [
      {
        title: "Your files stay as they were written",
        body: "Lirn keeps your line endings, spacing and list markers when it saves.",
      },
      {
        title: "Wide diagrams fit the page",
        body: "Diagrams wider than the note scale down to fit instead of being cut off.",
      },
    ],
  },
  {
    version: "0.2.3",
    highlights: [
      {
        title: "Press Space on a note in the file manager",
        body: "Preview a note from the file manager without opening it.",
      },
      { title: "No need to open Lirn", body: "Open a note straight from the file manager and Lirn starts with it." },
    ],
  },
];

export const releaseNoteFor = (version: string) => RELEASE_NOTES.find((r) => r.version === version);
