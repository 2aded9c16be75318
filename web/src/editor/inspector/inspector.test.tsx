import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render as renderBare, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactElement } from "react";
import { queryClient, queryKeys } from "../../stores/queryClient";
import { useWorkspaceStore } from "../../stores/workspace";
import { richEditor } from "../interactions/test/richEditor";
import { DocumentInspector } from "./DocumentInspector";
import { countLine, DocumentStats } from "./DocumentStats";
import { activeHeadingIndex, outlineWindow } from "./outline";
import { outlinePlugin } from "./outlinePlugin";
import { useOutlineStore } from "./outlineStore";
import { awaitStats, reportStatsDelta, resetStatsForTests, scheduleContentRecount, statsFor } from "./statsState";

const NOTE = "/w/note.md";

const withClient = (ui: ReactElement) => <QueryClientProvider client={queryClient}>{ui}</QueryClientProvider>;
function render(ui: ReactElement) {
  const r = renderBare(withClient(ui));
  return { ...r, rerender: (next: ReactElement) => r.rerender(withClient(next)) };
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  queryClient.clear();
});

describe("counts while typing", () => {
  beforeEach(() => resetStatsForTests(() => null));

  test("a delta shows after 250 ms as settling; 1.2 s later a recount of the cached text settles it", () => {
    vi.useFakeTimers();
    queryClient.setQueryData(queryKeys.file(NOTE), "one two");
    scheduleContentRecount(NOTE, "one two");
    expect(statsFor(NOTE)).toMatchObject({ stats: { words: 2, characters: 7 }, settling: false });

    queryClient.setQueryData(queryKeys.file(NOTE), "one two three four");
    reportStatsDelta(NOTE, { words: 1, characters: 6 });
    reportStatsDelta(NOTE, { words: 1, characters: 5 });
    vi.advanceTimersByTime(249);
    expect(statsFor(NOTE)?.stats.words).toBe(2);
    vi.advanceTimersByTime(1);
    expect(statsFor(NOTE)).toMatchObject({ stats: { words: 4, characters: 18 }, settling: true });
    vi.advanceTimersByTime(1199);
    expect(statsFor(NOTE)?.settling).toBe(true);
    vi.advanceTimersByTime(1);
    expect(statsFor(NOTE)).toMatchObject({ stats: { words: 4, characters: 18 }, settling: false });
  });

  test("a delta given as a count runs when the change shows; one that counts to nothing shows nothing", () => {
    vi.useFakeTimers();
    scheduleContentRecount(NOTE, "one two");
    const count = vi.fn(() => ({ words: 1, characters: 4 }));
    reportStatsDelta(NOTE, count);
    reportStatsDelta(NOTE, () => ({ words: 0, characters: 0 }));
    expect(count).not.toHaveBeenCalled();
    vi.advanceTimersByTime(250);
    expect(count).toHaveBeenCalledTimes(1);
    expect(statsFor(NOTE)).toMatchObject({ stats: { words: 3, characters: 11 }, settling: true });

    resetStatsForTests(() => null);
    scheduleContentRecount(NOTE, "one two");
    reportStatsDelta(NOTE, () => ({ words: 0, characters: 0 }));
    vi.advanceTimersByTime(250);
    expect(statsFor(NOTE)).toMatchObject({ stats: { words: 2, characters: 7 }, settling: false });
  });

  test("counts never go below zero, and a delta for a file never counted does nothing", () => {
    vi.useFakeTimers();
    scheduleContentRecount(NOTE, "word");
    reportStatsDelta(NOTE, { words: -5, characters: -50 });
    reportStatsDelta("/w/other.md", { words: 3, characters: 3 });
    vi.advanceTimersByTime(250);
    expect(statsFor(NOTE)?.stats).toEqual({ words: 0, characters: 0 });
    expect(statsFor("/w/other.md")).toBeNull();
  });

  test("content recounts are spaced: a change within 600 ms waits for 120 ms of quiet", () => {
    vi.useFakeTimers();
    scheduleContentRecount(NOTE, "a");
    vi.advanceTimersByTime(100);
    scheduleContentRecount(NOTE, "a b");
    vi.advanceTimersByTime(60);
    scheduleContentRecount(NOTE, "a b c");
    vi.advanceTimersByTime(119);
    expect(statsFor(NOTE)?.stats.words).toBe(1);
    vi.advanceTimersByTime(1);
    expect(statsFor(NOTE)?.stats.words).toBe(3);
  });

  test("only the newest worker answer is shown; a failing worker is dropped and counting goes on here", async () => {
    const sent: { id: number; markdown: string }[] = [];
    const fake = {
      onmessage: null as ((e: MessageEvent) => void) | null,
      onerror: null as ((e: unknown) => void) | null,
      postMessage: (m: { id: number; markdown: string }) => void sent.push(m),
      terminate: vi.fn(),
    };
    resetStatsForTests(() => fake);
    vi.useFakeTimers();
    scheduleContentRecount(NOTE, "one");
    fake.onmessage!({ data: { id: sent[0]!.id, stats: { words: 1, characters: 3 } } } as MessageEvent);
    vi.advanceTimersByTime(600);
    scheduleContentRecount(NOTE, "one two");
    scheduleContentRecount(NOTE, "one two three");
    vi.advanceTimersByTime(120);
    expect(sent.map((m) => m.markdown)).toEqual(["one", "one two", "one two three"]);
    expect(statsFor(NOTE)?.settling).toBe(true);
    fake.onmessage!({ data: { id: sent[2]!.id, stats: { words: 3, characters: 13 } } } as MessageEvent);
    fake.onmessage!({ data: { id: sent[1]!.id, stats: { words: 2, characters: 7 } } } as MessageEvent);
    expect(statsFor(NOTE)?.stats.words).toBe(3);
    vi.useRealTimers();

    queryClient.setQueryData(queryKeys.file(NOTE), "four words right here");
    const waiting = awaitStats(NOTE);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.onerror!(new Error("boom"));
    expect(await waiting).toEqual({ words: 4, characters: 21 });
    expect(fake.terminate).toHaveBeenCalled();
    scheduleContentRecount(NOTE, "five");
    expect(await awaitStats(NOTE)).toEqual({ words: 1, characters: 4 });
    expect(sent).toHaveLength(4);
  });

  test("the count line groups digits, words each character, and is hidden for data files", () => {
    expect(countLine(1234, 1)).toBe("1,234 words · 1 character");
    scheduleContentRecount(NOTE, "Hello, 世界!");
    const { container, rerender } = render(<DocumentStats filePath={NOTE} />);
    const chars = [...container.querySelectorAll(".document-stats__char")].map((c) => c.textContent);
    expect(chars.join("")).toBe("3\u00a0words\u00a0·\u00a010\u00a0characters");
    scheduleContentRecount("/w/table.csv", "a,b");
    rerender(<DocumentStats filePath="/w/table.csv" />);
    expect(container.querySelector(".document-stats")).toBeNull();
  });
});

describe("outline follow", () => {
  const pane = { scrollTop: 500, clientHeight: 1000, scrollHeight: 5000 };
  test.each([
    ["the last heading at or above 30% + 8 px", [-400, 100, 308, 309, 900], pane, 2],
    ["before any heading, the first", [400, 900], pane, 0],
    ["at the top, the first", [-50, 10, 200], { ...pane, scrollTop: 1 }, 0],
    [
      "at the end, the last above the bottom, though below the line",
      [-300, 200, 800, 1200],
      { ...pane, scrollTop: 4000 },
      2,
    ],
    ["no headings", [], pane, -1],
  ])("%s", (_n, tops, metrics, want) => expect(activeHeadingIndex(tops, metrics)).toBe(want));

  test("the editor publishes its top-level headings and keeps them current", async () => {
    const ed = await richEditor("# One\n\ntext\n\n## Two\n\n> # quoted\n");
    const pane = Object.assign(document.createElement("div"), { scrollTo: vi.fn() });
    ed.view.updateState(
      ed.view.state.reconfigure({ plugins: [...ed.view.state.plugins, outlinePlugin(NOTE, () => pane)] }),
    );
    expect(useOutlineStore.getState().outlines[NOTE]?.headings).toEqual([
      { level: 1, text: "One", index: 0 },
      { level: 2, text: "Two", index: 1 },
    ]);
    ed.view.dispatch(ed.view.state.tr.insertText("!", 4));
    expect(useOutlineStore.getState().outlines[NOTE]?.headings[0]?.text).toBe("One!");
    const published = useOutlineStore.getState().outlines[NOTE]?.headings;
    // Typing in the paragraph leaves the headings, and a heading chosen then
    // is found where the typing moved it.
    ed.view.dispatch(ed.view.state.tr.insertText("more ", 7));
    expect(useOutlineStore.getState().outlines[NOTE]?.headings).toBe(published);
    useOutlineStore.getState().outlines[NOTE]?.select?.(1);
    expect(pane.scrollTo).toHaveBeenCalledTimes(1);
    ed.view.dispatch(ed.view.state.tr.setBlockType(7, 7, ed.view.state.schema.nodes.heading!, { level: 3 }));
    expect(useOutlineStore.getState().outlines[NOTE]?.headings.map((h) => h.text)).toEqual([
      "One!",
      "more text",
      "Two",
    ]);
    await ed.destroy();
    expect(useOutlineStore.getState().outlines[NOTE]).toBeUndefined();
  });

  test("following the scroll reads a few headings' positions, not every heading's", async () => {
    const ed = await richEditor(Array.from({ length: 2000 }, (_, i) => `## H${i}\n\ntext ${i}\n`).join("\n"));
    const pane = document.createElement("div");
    for (const [key, value] of Object.entries({ scrollTop: 2000, clientHeight: 1000, scrollHeight: 90000 }))
      Object.defineProperty(pane, key, { value });
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((f) => frames.push(f));
    const tops = new Map<Element, number>(Array.from(ed.view.dom.querySelectorAll("h2"), (h, i) => [h, i * 40 - 2000]));
    const reads = vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      return { top: tops.get(this) ?? 0 } as DOMRect;
    });
    ed.view.updateState(
      ed.view.state.reconfigure({ plugins: [...ed.view.state.plugins, outlinePlugin(NOTE, () => pane)] }),
    );
    reads.mockClear();
    while (frames.length) frames.shift()!(0);
    // Heading 57 is the last at or above 30% of the pane plus 8 px (2308 px down).
    expect(useOutlineStore.getState().outlines[NOTE]?.activeIndex).toBe(57);
    expect(reads.mock.calls.length).toBeLessThan(40);
    await ed.destroy();
  });
});

describe("document inspector", () => {
  const headings = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ level: 1 + (i % 3), text: `Heading ${i}`, index: i }));

  test("opens from its edge, shows the summary and outline, and a heading click selects it", async () => {
    resetStatsForTests(() => null);
    scheduleContentRecount(NOTE, "one two three");
    const select = vi.fn();
    render(
      <DocumentInspector
        headings={headings(3)}
        filePath={NOTE}
        workspacePath="/w"
        active
        activeOutlineIndex={1}
        plainText={false}
        onHeadingSelect={select}
      />,
    );
    fireEvent.click(screen.getByLabelText("Open document inspector"));
    expect(screen.getByText("note.md")).toBeTruthy();
    expect(screen.getByText("3 words")).toBeTruthy();
    expect(screen.getByText("3 headings")).toBeTruthy();
    const current = screen.getByText("Heading 1");
    expect(current.getAttribute("aria-current")).toBe("location");
    expect(current.dataset.level).toBe("2");
    fireEvent.click(screen.getByText("Heading 2"));
    expect(select).toHaveBeenCalledWith(2);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByText("Heading 2")).toBeNull();
  });

  test("closes 90 ms after the pointer leaves, not while it is over the panel", () => {
    vi.useFakeTimers();
    render(
      <DocumentInspector
        headings={[]}
        filePath={NOTE}
        workspacePath="/w"
        active
        activeOutlineIndex={-1}
        plainText={false}
        onHeadingSelect={() => {}}
      />,
    );
    const edge = screen.getByLabelText("Open document inspector");
    fireEvent.pointerEnter(edge);
    expect(screen.getByText("No headings yet")).toBeTruthy();
    fireEvent.pointerLeave(edge);
    act(() => vi.advanceTimersByTime(50));
    fireEvent.pointerEnter(screen.getByLabelText("Document inspector"));
    act(() => vi.advanceTimersByTime(200));
    expect(screen.getByText("No headings yet")).toBeTruthy();
    fireEvent.pointerLeave(screen.getByLabelText("Document inspector"));
    act(() => vi.advanceTimersByTime(89));
    expect(screen.queryByText("No headings yet")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText("No headings yet")).toBeNull();
  });

  test("1,000 headings are drawn as a window around the active one, centred on opening", () => {
    const clientHeight = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(315);
    render(
      <DocumentInspector
        headings={headings(1000)}
        filePath={NOTE}
        workspacePath="/w"
        active
        activeOutlineIndex={700}
        plainText={false}
        onHeadingSelect={() => {}}
      />,
    );
    fireEvent.click(screen.getByLabelText("Open document inspector"));
    const list = document.querySelector<HTMLElement>(".document-inspector__outline")!;
    expect(list.dataset.windowed).toBe("true");
    const rows = [...list.querySelectorAll<HTMLElement>(".document-inspector__heading")];
    expect(rows.length).toBeLessThanOrEqual(60);
    const active = rows.find((r) => r.dataset.active === "true")!;
    expect(active.textContent).toBe("Heading 700");
    expect(parseFloat(active.style.top)).toBeCloseTo(700 * 31.5);
    expect(list.scrollTop + 315 / 2).toBeCloseTo(700 * 31.5 + 31.5 / 2);
    clientHeight.mockRestore();
  });

  test("plain-text files show no outline", () => {
    useWorkspaceStore.getState().loadSession([], -1);
    render(
      <DocumentInspector
        headings={[]}
        filePath="/w/a.txt"
        workspacePath="/w"
        active
        activeOutlineIndex={-1}
        plainText
        onHeadingSelect={() => {}}
      />,
    );
    fireEvent.click(screen.getByLabelText("Open document inspector"));
    expect(screen.queryByText("Outline")).toBeNull();
    expect(screen.queryByText(/heading/)).toBeNull();
  });

  test.each([
    [1000, 31.5, 0, 315, false, { start: 0, end: 60 }],
    [1000, 31.5, 700 * 31.5, 315, false, { start: 670, end: 730 }],
    [1000, 30, 300 * 30, 300, true, { start: 276, end: 335 }],
  ])("window of %i rows at pitch %f", (count, pitch, top, height, measured, want) => {
    expect(outlineWindow(count, pitch, top, height, measured)).toEqual(want);
  });
});
