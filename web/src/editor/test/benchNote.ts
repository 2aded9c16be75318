// The editor benchmark's generated note of about `size` characters, shared
// with the tests that hold its reading to the quick path.
export function note(size: number): string {
  const parts: string[] = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const p =
      i % 20 === 0
        ? `## Section ${i}\n\n`
        : i % 7 === 0
          ? `- item ${i} with *emphasis*\n- another item\n- third item\n\n`
          : `Paragraph ${i} with some **bold** text, a [link](https://example.com) and plain words to fill the line.\n\n`;
    parts.push(p);
    length += p.length;
  }
  return parts.join("");
}
