import { afterEach, describe, expect, it } from "vitest";
import { serializeWhole } from "../../markdown/serialize";
import { openNote, type OpenNote } from "../../test/openNote";
import { canonicalLanguage, languageLabel } from "./codeLanguages";
import { codeBlockMetaKey } from "./codeBlockPlugin";

let open: OpenNote | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
});

describe("code language table", () => {
  it.each([
    ["JS", "javascript", "JavaScript"],
    [" zsh ", "bash", "Shell"],
    ["golang", "go", "Go"],
    ["tsx", "tsx", "TSX"],
    ["", "", "Plain text"],
    ["elixir", "elixir", "elixir"],
  ])("%j", (raw, value, label) => {
    expect(canonicalLanguage(raw)).toBe(value);
    expect(languageLabel(raw)).toBe(label);
  });
});

describe("code blocks in the rich editor", () => {
  it("highlights known grammars, labels the block, and leaves tsx plain", async () => {
    open = await openNote("```ts\nconst a = 1;\n```\n\n```tsx\nconst b = 2;\n```\n");
    const [ts, tsx] = [...open.view.dom.querySelectorAll("pre.code-block")];
    expect(ts!.querySelector(".code-block-meta__language")!.textContent).toBe("TypeScript");
    expect(ts!.querySelector(".token.keyword")!.textContent).toBe("const");
    expect(tsx!.querySelector(".code-block-meta__language")!.textContent).toBe("TSX");
    expect(tsx!.querySelector(".token")).toBeNull();
    // The header is no text of the block.
    expect(open.view.state.doc.child(0).textContent).toBe("const a = 1;");
  });

  it("an edit re-highlights only its block; the wrap toggle follows the block and is not saved", async () => {
    open = await openNote("Intro\n\n```js\nlet x\n```\n");
    const view = open.view;
    const wrap = view.dom.querySelector<HTMLButtonElement>(".code-block-meta__wrap")!;
    wrap.click();
    expect(view.dom.querySelector("pre.code-block--wrap")).not.toBeNull();
    view.dispatch(view.state.tr.insertText("More ", 1));
    expect(view.dom.querySelector("pre.code-block--wrap")).not.toBeNull();
    expect(codeBlockMetaKey.getState(view.state)!.wrapped.size).toBe(1);
    const codeStart = view.state.doc.child(0).nodeSize + 1;
    view.dispatch(view.state.tr.insertText("const ", codeStart));
    expect([...view.dom.querySelectorAll("pre .token.keyword")].map((t) => t.textContent)).toEqual(["const", "let"]);
    expect(serializeWhole(open.ctx, view.state.doc)).toBe("More Intro\n\n```js\nconst let x\n```\n");
  });

  it("choosing a language from the menu sets it", async () => {
    open = await openNote("```\nprint(1)\n```\n");
    open.view.dom.querySelector<HTMLButtonElement>(".code-block-meta__language")!.click();
    const option = [...document.querySelectorAll<HTMLElement>(".code-block-meta__option")].find(
      (o) => o.textContent === "Python",
    )!;
    option.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(document.querySelector(".code-block-meta__menu")).toBeNull();
    expect(serializeWhole(open.ctx, open.view.state.doc)).toBe("```python\nprint(1)\n```\n");
    expect(open.view.dom.querySelector(".code-block-meta__language")!.textContent).toBe("Python");
  });
});
