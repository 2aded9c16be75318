import { describe, expect, it } from "vitest";
import { pastedLines, plainDocOf, plainFormatOf, writePlainText } from "./plainText";

describe("plain text", () => {
  it.each(["a\r\nb\r\nc", "a\r\nb\r\n", "a\nb\n", "a\nb", "", "\n", "\r\n", "one line"])("%j round-trips", (text) => {
    const format = plainFormatOf(text);
    expect(writePlainText(plainDocOf(text, format), format)).toBe(text);
  });

  it("an edit keeps CRLF and the missing final newline", () => {
    const text = "first\r\nsecond";
    const format = plainFormatOf(text);
    const doc = plainDocOf(text, format);
    const edited = doc.replace(1, 1, pastedLines("new\nlines "));
    expect(writePlainText(edited, format)).toBe("new\r\nlines first\r\nsecond");
  });
});
