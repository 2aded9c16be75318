// The print window's page: fetches its export job, lays the note out into
// pages and reports the page count (or the failure) to the native side,
// which then prints the window. The window is kept for later exports: each
// next job's id comes as an event, so it skips the page's start. It takes
// part in no quit handshake.
import "katex/dist/katex.min.css";
import { useEffect, useRef } from "react";
import { invoke, listen } from "../host/native";
import { logError, warnOnFailure } from "../shared/log";
import { DRAW_TIMEOUT_MS, layoutJob, runFramesOnTimers, type ExportJob } from "./layoutJob";
import { layoutTrace } from "./layoutTrace";
import { printJobId } from "./printJobId";

const started = new WeakSet<HTMLElement>();

// The native side's call for the next job in this window.
const PRINT_JOB_EVENT = "lirn://print-job";

async function runPrintJob(id: string, container: HTMLElement): Promise<void> {
  const start = performance.now();
  try {
    const job = await invoke<ExportJob>("pdf_export_job", { id });
    const trace = layoutTrace(job.trace, start);
    trace.mark("job fetched");
    const pages = await layoutJob(job, container, DRAW_TIMEOUT_MS, trace);
    const steps = trace.text();
    await invoke("pdf_export_ready", { id, pages, error: null, ...(steps === null ? {} : { trace: steps }) });
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    logError("PDF layout failed:", message);
    await invoke("pdf_export_ready", { id, pages: null, error: message }).catch(warnOnFailure("pdf_export_ready"));
  }
}

export default function PrintPage() {
  const container = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = container.current;
    if (!element || started.has(element)) return;
    started.add(element);
    runFramesOnTimers();
    // One job at a time, in the order asked.
    let queue = runPrintJob(printJobId(), element);
    listen<{ id?: unknown }>(PRINT_JOB_EVENT, ({ id }) => {
      if (typeof id === "string") queue = queue.then(() => runPrintJob(id, element));
    });
  }, []);
  return <div className="lirn-print-page" ref={container} />;
}
