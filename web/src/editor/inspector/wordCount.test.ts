import { describe, expect, it } from "vitest";
import { countDocument } from "./wordCount";

describe("word counts", () => {
  it.each([
    ["Hello 世界", 3, 8],
    ["[[target|the label]] word", 3, 14],
    ["[[target]] word", 2, 11],
    ["---\ntitle: x\n---\n", 0, 0],
    ["Hello, 世界!", 3, 10],
    ["# Title\n\n- **bold** item", 3, 15],
    // Clusters of several code points, after plain ASCII was counted.
    ["cafe\u0301 ok", 2, 7],
    ["thumbs 👍🏽 up", 2, 11],
    ["flag 🇫🇷\r\nend", 2, 10],
  ])("%j counts %i words and %i characters", (markdown, words, characters) => {
    expect(countDocument(markdown)).toEqual({ words, characters });
  });
});
