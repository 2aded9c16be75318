import { describe, expect, it } from "vitest";
import { createCodec } from "./codec";

describe("long-note codec", () => {
  // [file text, document, document after an edit, file text written]
  const cases: [string, string, string, string, string][] = [
    ["CRLF with a final line end", "# T\r\n\r\nbody\r\n", "# T\n\nbody", "# T\n\nbody!", "# T\r\n\r\nbody!\r\n"],
    ["LF without a final line end", "a\nb", "a\nb", "a\nbc", "a\nbc"],
    ["front matter held aside", "---\ntitle: x\n---\nbody\n", "body", "body 2", "---\ntitle: x\n---\nbody 2\n"],
    ["CR line ends", "a\rb\r", "a\nb", "a\nb2", "a\rb2\r"],
    ["trailing blank lines kept", "a\n\n\n", "a", "ab", "ab\n\n\n"],
    ["trailing CRLF blank lines kept byte for byte", "a\r\n\r\n", "a", "ab", "ab\r\n\r\n"],
    ["only line ends", "\n\n", "", "", "\n\n"],
    ["empty", "", "", "x", "x"],
    // Mixed endings: an edited line takes the file's ending, the others keep theirs.
    [
      "mixed endings",
      "one\r\ntwo\nthree\nfour\r\n",
      "one\ntwo\nthree\nfour",
      "one\ntwo\nTHREE\nfour",
      "one\r\ntwo\nTHREE\r\nfour\r\n",
    ],
    ["CRLF with a lone CR", "a\r\nb\rc\r\n", "a\nb\nc", "a\nb\nc!", "a\r\nb\rc!\r\n"],
    [
      "CRLF front matter",
      "---\r\ntitle: x\r\n---\r\nbody\r\n",
      "body",
      "body 2",
      "---\r\ntitle: x\r\n---\r\nbody 2\r\n",
    ],
    ["mixed endings, line inserted", "a\nb\r\nc\n", "a\nb\nc", "a\nnew\nb\nc", "a\nnew\r\nb\r\nc\n"],
  ];

  it.each(cases)("%s", (_name, file, doc, edited, written) => {
    const codec = createCodec();
    expect(codec.read(file)).toBe(doc);
    expect(codec.write(doc)).toBe(file);
    expect(codec.write(edited)).toBe(written);
  });

  it("writes no front matter block once it is cleared", () => {
    const codec = createCodec();
    codec.read("---\na: 1\n---\nbody\n");
    expect(codec.yaml).toBe("a: 1");
    codec.yaml = "  ";
    expect(codec.write("body")).toBe("body\n");
  });

  it("takes the line-ending format of the newest version read", () => {
    const codec = createCodec();
    codec.read("a\nb\n");
    expect(codec.read("a\r\nb")).toBe("a\nb");
    expect(codec.format).toEqual({ eol: "\r\n", finalNewline: false });
    expect(codec.write("a\nc")).toBe("a\r\nc");
  });

  it("tells of a front matter that a newer version changed, only then", () => {
    const heard: string[] = [];
    const codec = createCodec((yaml) => heard.push(yaml));
    codec.read("---\na: 1\n---\nbody\n");
    codec.read("---\na: 1\n---\nbody 2\n");
    codec.read("---\na: 2\n---\nbody 2\n");
    codec.read("body 3\n");
    expect(heard).toEqual(["a: 1", "a: 2", ""]);
  });

  it("drops line ends the user added at the end of the document", () => {
    const codec = createCodec();
    codec.read("a\n");
    expect(codec.write("a\n\n\n")).toBe("a\n");
  });
});
