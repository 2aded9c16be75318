import { afterEach, expect, test } from "vitest";
import { caretAt, richEditor, setCaret, type, type TestEditor } from "../interactions/test/richEditor";

let ed: TestEditor | null = null;
afterEach(async () => {
  await ed?.destroy();
  ed = null;
});

test("typing in a list item leaves every item's label untouched", async () => {
  ed = await richEditor("1. one\n2. two\n\n- [ ] task\n- plain\n");
  const labels = [...ed.view.dom.querySelectorAll(".label-wrapper")];
  expect(labels.map((l) => l.textContent)).toEqual(["1.", "2.", "", ""]);
  const changes: MutationRecord[] = [];
  const watch = new MutationObserver((records) => changes.push(...records));
  for (const l of labels) watch.observe(l, { subtree: true, childList: true, characterData: true, attributes: true });
  for (const word of ["two", "task", "plain"]) {
    setCaret(ed.view, caretAt(ed.view, word));
    type(ed.view, "x");
  }
  changes.push(...watch.takeRecords());
  watch.disconnect();
  expect(changes).toEqual([]);
  expect(ed.markdown()).toBe("1. one\n2. twox\n\n- [ ] taskx\n- plainx\n");
});
