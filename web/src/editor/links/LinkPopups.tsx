// The link pop-ups, once per window.
import { LinkEditor } from "./LinkEditor";
import { WikilinkPicker } from "./WikilinkPicker";
import "./links.css";

export function LinkPopups() {
  return (
    <>
      <LinkEditor />
      <WikilinkPicker />
    </>
  );
}
