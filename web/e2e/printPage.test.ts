// @vitest-environment node
// The print page laid out in Chromium: what reaches the native
// side and how the pages are cut.
import type { Server } from "node:http";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildInto, fakeHostScript, launch, serve } from "./harness";

let server: Server;
let origin: string;
let browser: Browser;

beforeAll(async () => {
  const dist = await buildInto();
  ({ server, origin } = await serve(dist));
  browser = await launch();
}, 120_000);

afterAll(async () => {
  await browser?.close();
  server?.close();
});

interface PageSummary {
  rows: number;
  heads: number;
  repeated: number;
  // Boxes continued from the page before, and continued on the next.
  splitFrom: number;
  splitTo: number;
  text: string;
}

async function layOut(markdown: string, paper = "a4") {
  const page = await browser.newPage();
  await page.addInitScript(
    fakeHostScript({ pdf_export_job: { markdown, filePath: "/w/notes/Plan.md", workspacePath: "/w", paper } }),
  );
  await page.goto(`${origin}/print?job=0123456789abcdef`);
  await page.waitForFunction(
    () =>
      (window as unknown as { __hostCalls: { cmd: string }[] }).__hostCalls.some((c) => c.cmd === "pdf_export_ready"),
    undefined,
    { timeout: 30_000 },
  );
  const ready = await page.evaluate(
    () =>
      (window as unknown as { __hostCalls: { cmd: string; args: unknown }[] }).__hostCalls.find(
        (c) => c.cmd === "pdf_export_ready",
      )!.args,
  );
  // Filled pages are drawn for print only.
  await page.emulateMedia({ media: "print" });
  const pages = await page.evaluate(() =>
    Array.from(document.querySelectorAll(".lirn-page")).map((p) => ({
      rows: p.querySelectorAll(".lirn-page__area tbody tr").length,
      heads: p.querySelectorAll(".lirn-page__area thead").length,
      repeated: p.querySelectorAll(".lirn-page__area thead[data-print-repeated]").length,
      splitFrom: p.querySelectorAll(".lirn-page__area p[data-split-from]").length,
      splitTo: p.querySelectorAll(".lirn-page__area p[data-split-to]").length,
      text: (p as HTMLElement).innerText,
    })),
  );
  const theme = await page.evaluate(() => document.documentElement.getAttribute("data-theme"));
  const title = await page.evaluate(() => document.title);
  await page.close();
  return {
    ready: ready as { id: string; pages: number | null; error: string | null },
    pages: pages as PageSummary[],
    theme,
    title,
  };
}

function table(rows: number): string[] {
  const lines = ["| Item | Count |", "| --- | ---: |"];
  for (let i = 1; i <= rows; i++) lines.push(`| Widget ${i} | ${i} |`);
  return lines;
}

describe("print page", () => {
  it("reports its pages, repeats a long table's head on every page and keeps every row", async () => {
    const { ready, pages, theme, title } = await layOut(["# Inventory", "", ...table(80), "", "Done."].join("\n"));
    expect(ready).toEqual({ id: "0123456789abcdef", pages: pages.length, error: null });
    expect(theme).toBe("light");
    // The print's title (the PDF's Title) is the note's name.
    expect(title).toBe("Plan");
    expect(pages.length).toBeGreaterThanOrEqual(2);
    // Every row once, in order, across the pages.
    const widgets = pages.flatMap((p) => Array.from(p.text.matchAll(/Widget (\d+)/g), (m) => Number(m[1])));
    expect(widgets).toEqual(Array.from({ length: 80 }, (_, i) => i + 1));
    pages.forEach((p, i) => {
      expect(p.text).toContain("Plan.md");
      expect(p.text).toContain(`${i + 1} / ${pages.length}`);
      if (p.rows) expect(p.heads).toBe(1);
      if (i > 0 && p.rows) expect(p.repeated).toBe(1);
    });
  }, 60_000);

  it("cuts a paragraph longer than a page between lines, each word once, in order", async () => {
    const words = Array.from({ length: 1500 }, (_, i) => `w${i + 1}`);
    const { pages } = await layOut(["# Long", "", words.join(" "), "", "End."].join("\n"));
    expect(pages.length).toBeGreaterThanOrEqual(3);
    const seen = pages.flatMap((p) => Array.from(p.text.matchAll(/\bw(\d+)\b/g), (m) => Number(m[1])));
    expect(seen).toEqual(words.map((_, i) => i + 1));
    pages.forEach((p, i) => {
      expect(p.splitFrom, `page ${i + 1}`).toBe(i === 0 ? 0 : 1);
      expect(p.splitTo, `page ${i + 1}`).toBe(i === pages.length - 1 ? 0 : 1);
    });
  }, 60_000);

  it("keeps a table's heading and head with its first row across a page break", async () => {
    // Sections of growing length, so some heading and table head fall at a
    // page's foot.
    const lines: string[] = [];
    for (let n = 1; n <= 14; n++) {
      for (let k = 0; k < n; k++) lines.push(`Filler ${n}.${k} of the section before the table.`, "");
      lines.push(`## Stock ${n}`, "", "| Item | Count |", "| --- | ---: |");
      for (let r = 1; r <= 3; r++) lines.push(`| Row ${n}.${r} | ${r} |`);
      lines.push("");
    }
    const { pages } = await layOut(lines.join("\n"));
    const pageOf = (text: string) => pages.findIndex((p) => p.text.includes(text));
    for (let n = 1; n <= 14; n++) {
      expect(pageOf(`Row ${n}.1\t`), `section ${n}`).toBeGreaterThanOrEqual(0);
      expect(pageOf(`Stock ${n}\n`), `section ${n}`).toBe(pageOf(`Row ${n}.1\t`));
    }
    for (const p of pages) if (p.heads) expect(p.rows).toBeGreaterThan(0);
  }, 60_000);

  it("hides a rule at a page's top or foot and keeps one inside a page", async () => {
    const prose = Array.from(
      { length: 80 },
      (_, i) => `Paragraph ${i} with enough words to fill a line or two of the page.`,
    );
    const markdown = [
      "***",
      "",
      ...prose.slice(0, 5),
      "",
      "***",
      "",
      ...prose.slice(5).flatMap((p) => [p, ""]),
      "***",
    ].join("\n");
    const page = await browser.newPage();
    await page.addInitScript(
      fakeHostScript({ pdf_export_job: { markdown, filePath: "/w/R.md", workspacePath: "/w", paper: "a4" } }),
    );
    await page.goto(`${origin}/print?job=2234567890123456`);
    await page.waitForFunction(
      () =>
        (window as unknown as { __hostCalls: { cmd: string }[] }).__hostCalls.some((c) => c.cmd === "pdf_export_ready"),
      undefined,
      { timeout: 30_000 },
    );
    const rules = await page.evaluate(() =>
      Array.from(document.querySelectorAll(".lirn-page")).map((p) =>
        Array.from(p.querySelectorAll(".lirn-page__area hr")).map((hr) => getComputedStyle(hr).display !== "none"),
      ),
    );
    await page.close();
    expect(rules.length).toBeGreaterThan(1);
    expect(rules[0]).toEqual([false, true]);
    expect(rules[rules.length - 1]!.at(-1)).toBe(false);
  }, 60_000);

  it("puts the properties under a leading heading", async () => {
    const page = await browser.newPage();
    await page.addInitScript(
      fakeHostScript({
        pdf_export_job: {
          markdown: "---\ntags: [a, b]\nstatus: draft\nempty:\n---\n# Title\n\nBody",
          filePath: "/w/T.md",
          workspacePath: "/w",
          paper: "letter",
        },
      }),
    );
    await page.goto(`${origin}/print?job=1234567890123456`);
    await page.waitForSelector(".lirn-page");
    await page.waitForFunction(() =>
      (window as unknown as { __hostCalls: { cmd: string }[] }).__hostCalls.some((c) => c.cmd === "pdf_export_ready"),
    );
    const before = await page.evaluate(
      () => document.querySelector(".lirn-page__area .print-properties")?.previousElementSibling?.tagName,
    );
    const stages = await page.evaluate(() => document.querySelectorAll(".print-stage").length);
    const ids = await page.evaluate(() =>
      (window as unknown as { __hostCalls: { cmd: string; args: { id?: string } }[] }).__hostCalls
        .filter((c) => c.cmd.startsWith("pdf_"))
        .map((c) => c.args.id),
    );
    const properties = await page.evaluate(() => document.querySelector(".print-properties")?.textContent);
    await page.close();
    expect(ids).toEqual(["1234567890123456", "1234567890123456"]);
    expect(before).toBe("H1");
    expect(stages).toBe(0);
    expect(properties).toBe("tagsa, bstatusdraft");
  }, 60_000);

  it("prints a page with nothing past its text block without the columns, every line where it was", async () => {
    const words = Array.from({ length: 900 }, (_, i) => `w${i + 1}`).join(" ");
    // A row taller than a page, which the pages cut as best they can.
    const tallRow = `| Tall | ${Array.from({ length: 700 }, (_, i) => `t${i}`).join(" ")} |`;
    const markdown = ["# Mixed", "", words, "", ...table(40), tallRow, "", "After."];
    const page = await browser.newPage();
    await page.addInitScript(
      fakeHostScript({
        pdf_export_job: { markdown: markdown.join("\n"), filePath: "/w/M.md", workspacePath: "/w", paper: "a4" },
      }),
    );
    await page.goto(`${origin}/print?job=3234567890123456`);
    await page.waitForFunction(
      () =>
        (window as unknown as { __hostCalls: { cmd: string }[] }).__hostCalls.some((c) => c.cmd === "pdf_export_ready"),
      undefined,
      { timeout: 30_000 },
    );
    await page.emulateMedia({ media: "print" });
    // Per page: whether it lost its columns, and where each line of text stands.
    const lines = () =>
      page.evaluate(() =>
        Array.from(document.querySelectorAll(".lirn-page")).map((p) => {
          const walker = document.createTreeWalker(p.querySelector(".lirn-page__area")!, NodeFilter.SHOW_TEXT);
          const rects: string[] = [];
          for (let n = walker.nextNode(); n; n = walker.nextNode()) {
            const range = document.createRange();
            range.selectNode(n);
            for (const r of Array.from(range.getClientRects())) rects.push(`${r.left},${r.top},${r.width}`);
          }
          const fits = p.classList.contains("lirn-page--fits");
          return { fits, columns: getComputedStyle(p.querySelector(".lirn-page__area")!).columnWidth, rects };
        }),
      );
    const flat = await lines();
    await page.evaluate(() =>
      document.querySelectorAll(".lirn-page--fits").forEach((p) => p.classList.remove("lirn-page--fits")),
    );
    const columned = await lines();
    await page.close();
    expect(flat.length).toBeGreaterThan(3);
    expect(flat.filter((p) => p.fits).length).toBeGreaterThan(2);
    flat.forEach((p, i) => {
      expect(p.columns === "auto", `page ${i + 1}`).toBe(p.fits);
      expect(p.rects, `page ${i + 1}`).toEqual(columned[i]!.rects);
    });
  }, 60_000);

  it("lays a next job sent to the same page out as a fresh page does", async () => {
    const first = ["# Inventory", "", ...table(80), "", "Done."].join("\n");
    const second = ["# Second", "", "Opening words.", "", ...table(50), "", "```js", "const a = 1;", "```"].join("\n");
    const page = await browser.newPage();
    await page.addInitScript(
      fakeHostScript({
        pdf_export_job: { markdown: first, filePath: "/w/notes/Plan.md", workspacePath: "/w", paper: "a4" },
      }),
    );
    await page.goto(`${origin}/print?job=0123456789abcdef`);
    const readyFor = (id: string) =>
      page.waitForFunction(
        (want) =>
          (window as unknown as { __hostCalls: { cmd: string; args: { id?: string } }[] }).__hostCalls.some(
            (c) => c.cmd === "pdf_export_ready" && c.args.id === want,
          ),
        id,
        { timeout: 30_000 },
      );
    await readyFor("0123456789abcdef");
    const headAfterFirst = await page.evaluate(() => document.head.children.length);
    await page.evaluate((markdown) => {
      const host = (window as unknown as { __LIRN__: { invoke: (cmd: string, args: unknown) => Promise<unknown> } })
        .__LIRN__;
      const invoke = host.invoke.bind(host);
      host.invoke = (cmd, args) =>
        cmd === "pdf_export_job"
          ? Promise.resolve({ markdown, filePath: "/w/notes/Second.md", workspacePath: "/w", paper: "a4" })
          : invoke(cmd, args);
      (window as unknown as { __hostFire: (event: string, payload: unknown) => void }).__hostFire("lirn://print-job", {
        id: "fedcba9876543210",
      });
    }, second);
    await readyFor("fedcba9876543210");
    await page.emulateMedia({ media: "print" });
    const again = await page.evaluate(() => ({
      ready: (window as unknown as { __hostCalls: { cmd: string; args: { id?: string } }[] }).__hostCalls
        .filter((c) => c.cmd === "pdf_export_ready")
        .map((c) => c.args),
      texts: Array.from(document.querySelectorAll(".lirn-page")).map((p) => (p as HTMLElement).innerText),
      head: document.head.children.length,
      title: document.title,
    }));
    await page.close();

    const fresh = await layOut(second);
    expect(again.ready).toEqual([
      { id: "0123456789abcdef", pages: expect.any(Number), error: null },
      { id: "fedcba9876543210", pages: fresh.pages.length, error: null },
    ]);
    // The same pages as a page that laid out only this job: nothing of the
    // first job's pages or styles is left.
    expect(again.texts.map((t) => t.replace(/Second\.md/g, "Plan.md"))).toEqual(fresh.pages.map((p) => p.text));
    expect(again.texts.join("\n")).not.toContain("Done.");
    expect(again.head).toBe(headAfterFirst);
    expect(again.title).toBe("Second");
  }, 90_000);
});
