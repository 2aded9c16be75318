// @vitest-environment node
// The data views in the production bundle in headless Chromium: a CSV cell
// edit writes only that cell, a JSON mistake is fixed by one click, a log's
// broken last line shows in place, and opening writes nothing.
import { readdirSync, readFileSync } from "node:fs";
import type { Server } from "node:http";
import { resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  buildInto,
  fakeHostScript,
  launch,
  memoryFsScript,
  openWorkspacePage,
  serve,
  settleSaves,
  STEP_TIMEOUT_MS,
} from "./harness";

const fixture = (name: string) => readFileSync(resolve(__dirname, "../test/fixtures/data", name), "utf8");
const spectrum = (name: string) => readFileSync(resolve(__dirname, "../test/fixtures/csv-spectrum/csvs", name), "utf8");

let server: Server;
let origin: string;
let browser: Browser;

beforeAll(async () => {
  const dist = await buildInto();
  ({ server, origin } = await serve(dist));
  browser = await launch();
}, 180_000);

afterAll(async () => {
  await browser?.close();
  server?.close();
});

interface Opened {
  page: Page;
  problems: string[];
  close(): Promise<void>;
}

// `generated`: an expression the page evaluates for the file's text; `more`:
// other files of the workspace; `script`: run after the file system is in.
async function open(
  name: string,
  text: string,
  ready: string,
  { generated, more = {}, script }: { generated?: string; more?: Record<string, string>; script?: string } = {},
): Promise<Opened> {
  const path = `/w/${name}`;
  const others = Object.keys(more).map((n) => ({ name: n, path: `/w/${n}`, isDirectory: false, mtimeMs: 1 }));
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  await page.addInitScript(
    fakeHostScript({
      read_workspace_tree: { entries: [{ name, path, isDirectory: false, mtimeMs: 1 }, ...others], toolDirs: [] },
      "plugin:fs|watch": 1,
      "plugin:fs|read_dir": [],
    }),
  );
  await page.addInitScript(
    generated
      ? memoryFsScript({}, { generated: { [path]: generated } })
      : memoryFsScript({ [path]: text, ...Object.fromEntries(Object.entries(more).map(([n, t]) => [`/w/${n}`, t])) }),
  );
  if (script) await page.addInitScript(script);
  await (await openWorkspacePage(page, origin, `[data-path="${path}"]`)).click();
  try {
    await page.locator(ready).first().waitFor();
  } catch (e) {
    const shown = await page.evaluate(() => document.body.innerHTML.slice(0, 3000));
    throw new Error(`${String(e)}\nproblems: ${problems.join("\n")}\nshown: ${shown}`, { cause: e });
  }
  return { page, problems, close: () => context.close() };
}

const writes = (page: Page) =>
  page.evaluate(() => (window as unknown as { __writes: { path: string; contents: string }[] }).__writes);
const lastWrite = async (page: Page) => {
  await page.waitForFunction(() => (window as unknown as { __writes: unknown[] }).__writes.length > 0, null, {
    timeout: 5000,
  });
  const all = await writes(page);
  return all[all.length - 1]!.contents;
};

// The head of a file is answered at once, the whole file only once the page
// calls __releaseRead().
const HOLD_WHOLE_READ = `(() => {
  const inner = window.__LIRN__.invoke;
  let release;
  const released = new Promise((r) => (release = r));
  window.__releaseRead = () => release();
  window.__LIRN__.invoke = (cmd, args) => {
    if (cmd === "plugin:fs|read_text_file" && typeof args.maxBytes === "number")
      return Promise.resolve(window.__files[args.path].slice(0, args.maxBytes));
    if (cmd === "plugin:fs|read_text_file") return released.then(() => inner(cmd, args));
    return inner(cmd, args);
  };
})();`;

describe("data views in the browser", () => {
  it("CSV: one cell edited by keyboard changes only its characters; undo brings the file back", async () => {
    const text = fixture("bom-crlf.csv");
    const { page, problems, close } = await open("bom-crlf.csv", text, '[role="gridcell"]');
    await settleSaves(page);
    expect(await writes(page)).toEqual([]);
    expect(await page.locator(".data-title__meta").textContent()).toContain("3 rows · 3 columns");
    await page.locator('[role="gridcell"]', { hasText: "Paris" }).click();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Lyon");
    await page.keyboard.press("Enter");
    expect(await lastWrite(page)).toBe(text.replace("Paris", "Lyon"));
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => (window as unknown as { __writes: unknown[] }).__writes.length > 1, null, {
      timeout: 5000,
    });
    expect(await lastWrite(page)).toBe(text);
    // The source view numbers records, not lines.
    await page.getByRole("button", { name: "Source" }).click();
    await page.locator(".cm-lineNumbers .cm-gutterElement").nth(4).waitFor();
    const numbers = await page.locator(".cm-lineNumbers .cm-gutterElement").allTextContents();
    expect(numbers.slice(-6)).toEqual(["", "1", "2", "", "3", ""]);
    expect(problems).toEqual([]);
    await close();
  }, 120_000);

  it("CSV: a grid taller than the browser allows an element reaches its last row by scrolling and by keys", async () => {
    const rows = 1_200_000;
    const make = `(() => { const p = ["id,name"]; for (let i = 1; i <= ${rows}; i++) p.push(i + ",row " + i); return p.join("\\n") + "\\n"; })()`;
    const { page, problems, close } = await open("huge.csv", "", '[role="gridcell"]', { generated: make });
    await page.locator(".data-grid__body:not([data-partial])").waitFor();
    expect(await page.locator(".data-title__meta").textContent()).toContain("1,200,000 rows · 2 columns");
    const inView = (text: string) =>
      page.waitForFunction((want) => {
        const body = document.querySelector(".data-grid__body")!.getBoundingClientRect();
        return [...document.querySelectorAll('[role="gridcell"]')].some((c) => {
          const r = c.getBoundingClientRect();
          return c.textContent === want && r.top >= body.top - 0.5 && r.bottom <= body.bottom + 0.5;
        });
      }, text);
    // The height stays under what Chromium can lay out.
    expect(await page.locator(".data-grid__rows").evaluate((e) => e.getBoundingClientRect().height)).toBeLessThan(
      33_000_000,
    );

    await page.locator(".data-grid__body").evaluate((b) => (b.scrollTop = b.scrollHeight));
    await inView("row 1200000");
    expect(await page.locator('[role="row"][aria-rowindex="1200001"] .data-grid__gutter span').textContent()).toBe(
      "1,200,000",
    );
    await page.locator(".data-grid__body").evaluate((b) => (b.scrollTop = 0));
    await inView("row 1");

    // Keys: focus selects the first cell, Ctrl+Down the last row, Up steps back within view.
    await page.locator('[role="grid"]').focus();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Control+ArrowDown");
    await page.waitForFunction(
      () => document.querySelector('[role="gridcell"][aria-selected="true"]')?.textContent === "row 1200000",
    );
    await inView("row 1200000");
    for (let k = 0; k < 30; k++) await page.keyboard.press("ArrowUp");
    await page.waitForFunction(
      () => document.querySelector('[role="gridcell"][aria-selected="true"]')?.textContent === "row 1199970",
    );
    await inView("row 1199970");
    expect(problems).toEqual([]);
    await close();
  }, 120_000);

  it("CSV: a large file's head is drawn read only while the rest is read, then the whole file edits", async () => {
    const rows = Array.from({ length: 20_000 }, (_, i) => `${i + 1},row ${i + 1}`);
    const text = ["id,name", ...rows].join("\n") + "\n";
    const { page, problems, close } = await open("long.csv", text, '[role="gridcell"]', { script: HOLD_WHOLE_READ });
    const meta = page.locator(".data-title__meta");
    await expect(meta.textContent()).resolves.toMatch(/rows so far · reading the rest of the file/);
    await page.locator('[role="gridcell"]', { hasText: "row 2" }).first().click();
    await page.keyboard.type("x");
    await page.keyboard.press("Enter");
    expect(await page.locator(".data-grid__input").count()).toBe(0);
    await settleSaves(page);
    expect(await writes(page)).toEqual([]);

    await page.evaluate(() => (window as unknown as { __releaseRead(): void }).__releaseRead());
    await page.waitForFunction(() =>
      document.querySelector(".data-title__meta")?.textContent?.includes("20,000 rows · 2 columns"),
    );
    await page.locator('[role="gridcell"]', { hasText: "row 2" }).first().click();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("two");
    await page.keyboard.press("Enter");
    expect(await lastWrite(page)).toBe(text.replace("2,row 2\n", "2,two\n"));
    expect(problems).toEqual([]);
    await close();
  }, 120_000);

  it("CSV: every csv-spectrum file opens and closes without a write", async () => {
    const [name, ...rest] = readdirSync(resolve(__dirname, "../test/fixtures/csv-spectrum/csvs"));
    const more = Object.fromEntries(rest.map((n) => [n, spectrum(n)]));
    const { page, problems, close } = await open(name!, spectrum(name!), '[role="gridcell"]', { more });
    for (const n of rest) {
      await page.locator(`[data-path="/w/${n}"]`).click();
      await page.locator('[role="tab"][aria-selected="true"]', { hasText: n }).waitFor();
      await page.locator('.editor-area__content[data-active="true"] [role="gridcell"]').first().waitFor();
    }
    await settleSaves(page);
    expect(await writes(page)).toEqual([]);
    expect(problems).toEqual([]);
    await close();
  }, 120_000);

  // The keys as a user types them: the caret to the field's end, a key,
  // Shift+Enter, a key, Enter.
  it.each([
    ["newlines.csv", "Once upon", '"Once upon \na time"', '"Once upon \na timeX\nY"'],
    ["newlines_crlf.csv", "Once upon", '"Once upon \r\na time"', '"Once upon \r\na timeX\r\nY"'],
    ["quotes_and_newlines.csv", "ha", '"ha \n""ha"" \nha"', '"ha \n""ha"" \nhaX\nY"'],
  ])(
    "CSV %s: a field holding line breaks keeps them, and Shift+Enter types one",
    async (name, shows, before, after) => {
      const text = spectrum(name);
      const { page, problems, close } = await open(name, text, '[role="gridcell"]');
      await page.locator('[role="gridcell"]', { hasText: shows }).click();
      const input = page.getByLabel("Cell value");
      await input.press("Control+End");
      await page.keyboard.type("X");
      await page.keyboard.press("Shift+Enter");
      await page.keyboard.type("Y");
      await expect(input.inputValue()).resolves.toMatch(/X\nY$/);
      await page.keyboard.press("Enter");
      expect(await lastWrite(page)).toBe(text.replace(before, after));
      expect(await writes(page)).toHaveLength(1);
      expect(problems).toEqual([]);
      await close();
    },
    120_000,
  );

  it("JSON: a trailing comma is shown with its line and removed by its button", async () => {
    const text = fixture("trailing-comma.json");
    const { page, problems, close } = await open("trailing-comma.json", text, ".data-notice");
    expect(await page.locator(".data-notice").textContent()).toContain(
      "There is one comma too many on line 3, so Lirn can't show it as fields yet. Nothing has been changed.",
    );
    await settleSaves(page);
    expect(await writes(page)).toEqual([]);
    await page.getByRole("button", { name: "Remove the comma" }).click();
    expect(await lastWrite(page)).toBe(text.replace("[1, 2,]", "[1, 2]"));
    await page.locator(".field-editor").waitFor();
    expect(await page.locator(".data-title__meta").textContent()).toContain("3 fields");
    expect(problems).toEqual([]);
    await close();
  }, 120_000);

  it("JSON: editing a value keeps a large integer elsewhere", async () => {
    const text = fixture("big-int-crlf.json");
    const { page, close } = await open("big-int-crlf.json", text, ".field-editor");
    await expect(page.locator(".field-editor__value", { hasText: "12345678901234567890" }).count()).resolves.toBe(1);
    await page.locator(".field-editor__value", { hasText: "Ada" }).click();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Grace");
    await page.keyboard.press("Enter");
    expect(await lastWrite(page)).toBe(text.replace('"Ada"', '"Grace"'));
    await close();
  }, 120_000);

  it("JSON: Ctrl+Z in a field undoes its typing first, then the file's last edit", async () => {
    const text = fixture("big-int-crlf.json");
    const { page, problems, close } = await open("big-int-crlf.json", text, ".field-editor");
    await page.locator(".field-editor__value", { hasText: "Ada" }).click();
    await page.keyboard.press("Control+a");
    await page.keyboard.type("Grace");
    await page.keyboard.press("Enter");
    expect(await lastWrite(page)).toBe(text.replace('"Ada"', '"Grace"'));
    await page.locator(".field-editor__value", { hasText: "Grace" }).click();
    const input = page.getByLabel("Value of name");
    await input.press("End");
    await page.keyboard.type(" Hopper");
    await page.keyboard.press("Control+z");
    await expect(input.inputValue()).resolves.toBe("Grace");
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => (window as unknown as { __writes: unknown[] }).__writes.length > 1, null, {
      timeout: 5000,
    });
    expect(await lastWrite(page)).toBe(text);
    expect(await writes(page)).toHaveLength(2);
    expect(problems).toEqual([]);
    await close();
  }, 120_000);

  it("JSONL: a long log's head shows while the rest is read; the rest coming in keeps the view at the top", async () => {
    const lines = Array.from({ length: 12_000 }, (_, i) =>
      JSON.stringify({ level: "info", msg: `event ${i + 1}`, n: i }),
    );
    const text = lines.join("\n") + "\n";
    const { page, problems, close } = await open("long.jsonl", text, ".data-log__record", { script: HOLD_WHOLE_READ });
    await expect(page.locator(".data-title__meta").textContent()).resolves.toMatch(
      /records so far · reading the rest of the file/,
    );
    await page.evaluate(() => (window as unknown as { __releaseRead(): void }).__releaseRead());
    await page.waitForFunction(() =>
      document.querySelector(".data-title__meta")?.textContent?.startsWith("12,000 records"),
    );
    expect(await page.locator(".data-log__body").evaluate((b) => b.scrollTop)).toBe(0);
    expect(await page.locator(".data-log__live").count()).toBe(0);
    await expect(page.locator(".data-log__record", { hasText: "event 1" }).first().isVisible()).resolves.toBe(true);
    await settleSaves(page);
    expect(await writes(page)).toEqual([]);
    expect(problems).toEqual([]);
    await close();
  }, 120_000);

  it("JSONL: one row per record, the cut-off last line says so, nothing written", async () => {
    const text = fixture("cut-off.jsonl");
    const { page, problems, close } = await open("cut-off.jsonl", text, ".data-log__record");
    expect(await page.locator(".data-log__record").count()).toBe(4);
    expect(await page.locator(".data-log__broken").count()).toBe(1);
    expect(await page.locator(".data-log__broken").textContent()).toContain(
      "This line was cut off before it finished. The rest of the log is fine.",
    );
    expect(await page.locator(".data-title__meta").textContent()).toContain("4 records · 1 error · 1 warning");
    await settleSaves(page);
    expect(await writes(page)).toEqual([]);
    expect(problems).toEqual([]);
    await close();
  }, 120_000);
});
