// The exporting window's half of PDF export: where the file goes, the
// progress and outcome banners, and a way back when it failed.
import { invoke, isHostError } from "../host/native";
import { logError, warnOnFailure } from "../shared/log";
import { lastPathSegment, parentPath } from "../shared/paths";
import { readText, writePreference } from "../shared/storage";
import { showBanner, updateBanner } from "../stores/banner";
import { PREFERENCE_KEYS } from "../stores/preferenceKeys";
import type { PaperName } from "./pagination";

export interface ExportNote {
  filePath: string;
  workspacePath: string;
  markdown: string;
}

interface ExportResult {
  path: string;
  pages: number;
}

const LETTER_REGIONS = new Set(["US", "CA", "MX", "PH"]);
const PROGRESS_AFTER_MS = 400;

// Letter for the regions that use it, A4 everywhere else.
export function paperForLanguage(tag: string | undefined | null): PaperName {
  const region = (tag || "en-US").split(/[-_]/)[1]?.toUpperCase();
  return region && LETTER_REGIONS.has(region) ? "letter" : "a4";
}

// "Plan.md" -> "Plan.pdf"; a name that is all extension keeps its whole name.
export function pdfNameFor(filePath: string): string {
  const name = lastPathSegment(filePath);
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return (stem || name) + ".pdf";
}

export function isExportableNote(path: string): boolean {
  return /\.(md|markdown|mdown)$/i.test(path) && !path.startsWith("lirn-bridge://");
}

async function startFolder(): Promise<string> {
  const stored = readText(PREFERENCE_KEYS.pdfExportFolder);
  if (stored) return stored;
  return invoke<string>("plugin:path|resolve_directory", { directory: "download" }).catch(() => "");
}

export async function exportNoteToPdf(note: ExportNote): Promise<void> {
  const retry = () => void exportNoteToPdf(note);
  let progress: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  try {
    const folder = await startFolder();
    const destination = await invoke<string | null>("choose_pdf_destination", {
      folder,
      name: pdfNameFor(note.filePath),
    });
    if (destination === null || destination === undefined) return;
    writePreference(PREFERENCE_KEYS.pdfExportFolder, parentPath(destination));

    timer = setTimeout(() => {
      progress = showBanner("Exporting PDF", lastPathSegment(note.filePath), { tone: "progress" });
    }, PROGRESS_AFTER_MS);
    const request = {
      markdown: note.markdown,
      filePath: note.filePath,
      workspacePath: note.workspacePath,
      paper: paperForLanguage(typeof navigator === "undefined" ? undefined : navigator.language),
      destination,
    };
    const result = await invoke<ExportResult>("export_pdf", { request });
    clearTimeout(timer);
    const text = `${lastPathSegment(result.path)} is in ${lastPathSegment(parentPath(result.path))}.`;
    const options = {
      tone: "done" as const,
      onActivate: () =>
        void invoke("reveal_in_finder", { path: result.path }).catch(warnOnFailure("show the PDF in the file manager")),
    };
    if (progress !== null) updateBanner(progress, "PDF exported", text, options);
    else showBanner("PDF exported", text, options);
  } catch (error) {
    if (timer) clearTimeout(timer);
    const message = String(error);
    logError("PDF export failed:", message);
    const folderProblem = isHostError(error) && error.kind === "folder";
    const title = folderProblem ? message : "Couldn't export the PDF.";
    const options = {
      tone: "error" as const,
      actions: [{ label: folderProblem ? "Choose folder…" : "Try again", primary: true, run: retry }],
    };
    const detail = folderProblem ? undefined : message;
    if (progress !== null) updateBanner(progress, title, detail, options);
    else showBanner(title, detail, options);
  }
}
