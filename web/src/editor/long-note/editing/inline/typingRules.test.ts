import type { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { run, runOn, show, stateOf } from "../test/caret";
import { fenceOnEnter, lastConversion, revertConversion, typingRule } from "./typingRules";

function type(state: EditorState, text: string): EditorState {
  for (const ch of text) {
    const pos = state.selection.main.head;
    const spec = typingRule(state, pos, pos, ch) ?? {
      changes: { from: pos, insert: ch },
      selection: { anchor: pos + 1 },
      userEvent: "input.type",
    };
    state = state.update(spec).state;
  }
  return state;
}

const typed = (start: string, text: string) => show(type(stateOf(start, lastConversion), text));

describe("typing rules", () => {
  it.each([
    ["a hash at paragraph start shows, a space makes a heading", "‸", "#", "\\#‸"],
    ["hash and space", "‸", "# ", "# ‸"],
    ["two hashes and space", "‸", "## x", "## x‸"],
    ["1. and space makes a list", "‸", "1. a", "1. a‸"],
    ["1. in mid-paragraph stays text", "see ‸", "1. a", "see 1. a‸"],
    ["a dash then text unescapes", "‸", "-x", "-x‸"],
    ["a dash and space makes a bullet", "‸", "- a", "- a‸"],
    ["three dashes make a rule and a new paragraph", "‸", "---", "---\n\n‸"],
    ["a task box", "‸", "[x] a", "- [x] a‸"],
    ["quote on space", "‸", "> a", "> a‸"],
    ["leading space is a no-break space", "‸", " a", "\u00a0a‸"],
    ["a code fence on space", "‸", "```js ", "```js\n‸\n```"],
    ["a colon after a bracketed label", "‸", "[a]:", "\\[a]:‸"],
    ["continuation line start is escaped", "text\n‸", "=", "text\n\\=‸"],
    ["a single-tilde run upgrades to a double strike", "a ~b‸", "~", "a ~~b~~‸"],
    ["a hash in a heading raises its level", "# ‸t", "# ", "## ‸t"],
    ["a third asterisk after two is escaped", "‸", "***", "\\*\\*\\*‸"],
    ["text after three escaped asterisks unescapes them", "‸", "***x", "***x‸"],
    ["three escaped asterisks and space make a rule", "‸", "*** ", "---\n\n‸"],
    ["a second dollar at the start is escaped", "‸", "$$", "\\$\\$‸"],
    ["closing dollars make display math and a new paragraph", "‸", "$$x+1$$", "$$x+1$$\n\n‸"],
    ["a lone closing dollar without a formula stays text", "‸", "$$$", "\\$\\$$‸"],
    ["inline math in a paragraph is left alone", "a ‸", "$x$", "a $x$‸"],
    ["a third backtick is escaped", "‸", "```", "``\\`‸"],
    ["a third tilde is escaped", "‸", "~~~", "~~\\~‸"],
    ["a math fence on space is a display-math block", "‸", "```math ", "$$\n‸\n$$"],
    ["a dash after an escaped dash is two dashes", "‸", "--", "--‸"],
    ["a plus and space makes a bullet", "‸", "+ a", "- a‸"],
    ["an asterisk and space makes a bullet", "‸", "* a", "- a‸"],
    ["an empty task box", "‸", "[] a", "- [ ] a‸"],
    ["a closing parenthesis after digits is escaped", "‸", "1) a", "1\\) a‸"],
    ["seven hashes make a level-6 heading", "‸", "####### ", "###### ‸"],
    ["a quote typed in a heading", "# ‸t", "> ", "> # ‸t"],
    ["dashes before text make a rule above it", "‸x", "---", "---\n\n‸x"],
    ["a continuation line asterisk then text unescapes", "text\n‸", "*a", "text\n*a‸"],
    ["a tilde after an escape does not strike", "a \\~b‸", "~", "a \\~b~‸"],
  ])("%s", (_n, start, text, expected) => {
    expect(typed(start, text)).toBe(expected);
  });

  it("Backspace right after the quote conversion restores the escaped marker", () => {
    const s = type(stateOf("‸", lastConversion), "> ");
    expect(show(s)).toBe("> ‸");
    expect(runOn(revertConversion, s).out).toBe("\\> ‸");
  });

  it.each([
    ["a fence with a language", "``\\`js‸", "```js\n‸\n```"],
    ["a bare fence", "``\\`‸", "```\n‸\n```"],
    ["a mermaid fence", "``\\`mermaid‸", "```mermaid\n‸\n```"],
    ["not a trigger", "``x‸", "(declined)"],
  ])("Enter after %s", (_n, start, expected) => {
    expect(run(fenceOnEnter, start)).toBe(expected);
  });

  it("Backspace does not revert once something else happened", () => {
    const s = type(stateOf("‸", lastConversion), "> x");
    expect(runOn(revertConversion, s).handled).toBe(false);
  });
});
