// The pop-ups the editors share (link editor, wikilink picker, formula),
// once per window.
import { LinkEditor } from "./LinkEditor";
import { MathEditor } from "./MathEditor";
import { WikilinkPicker } from "./WikilinkPicker";
import "./links.css";

export function LinkPopups() {
  return (
    <>
      <LinkEditor />
      <WikilinkPicker />
      <MathEditor />
    </>
  );
}
