import { Schema } from "@milkdown/kit/prose/model";
import { EditorState } from "@milkdown/kit/prose/state";
import { EditorView } from "@milkdown/kit/prose/view";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { perfReset, perfSnapshot } from "../shared/perf";
import { createPerfProbe } from "./perfProbe";

const schema = new Schema({
  nodes: {
    doc: { content: "paragraph+" },
    paragraph: { content: "text*", toDOM: () => ["p", 0] },
    text: {},
  },
});

describe("perf probe edit latency", () => {
  let frames: FrameRequestCallback[];
  let view: EditorView;
  const runFrame = () => {
    const due = frames;
    frames = [];
    for (const f of due) f(performance.now());
  };
  const type = (text: string) => view.dispatch(view.state.tr.insertText(text));

  beforeEach(() => {
    perfReset();
    frames = [];
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    vi.stubGlobal("cancelAnimationFrame", () => {});
    const place = document.body.appendChild(document.createElement("div"));
    view = new EditorView(place, {
      state: EditorState.create({ schema, plugins: [createPerfProbe("/w/a.md")] }),
    });
    runFrame();
  });

  afterEach(() => {
    view.destroy();
    vi.unstubAllGlobals();
  });

  it("times each edit at its next frame, with one frame asked for however many edits come before it", () => {
    type("a");
    type("b");
    expect(frames).toHaveLength(1);
    runFrame();
    expect(perfSnapshot().editLatency.short.count).toBe(2);
    type("c");
    runFrame();
    expect(perfSnapshot().editLatency.short.count).toBe(3);
    runFrame();
    expect(perfSnapshot().editLatency.short.count).toBe(3);
  });

  it("asks for no frames while merely focused, and counts an edit that waited long for its frame", () => {
    view.dom.dispatchEvent(new FocusEvent("focus"));
    expect(frames).toHaveLength(0);
    const now = vi.spyOn(performance, "now").mockReturnValue(1000);
    type("a");
    now.mockReturnValue(1030);
    runFrame();
    expect(perfSnapshot().counters).not.toHaveProperty("typingLongTasks");
    type("b");
    now.mockReturnValue(1130);
    runFrame();
    expect(perfSnapshot().counters).toMatchObject({ typingLongTasks: 1, typingLongTaskMaxMs: 100 });
    expect(frames).toHaveLength(0);
  });
});
