import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ICON_PATHS } from "./iconPaths";
import { Icon } from "./icons";

const NAMES = `align-center align-left align-right arrow-down arrow-down-01 arrow-down-10 arrow-down-a-z arrow-down-to-line
arrow-down-z-a arrow-left arrow-left-to-line arrow-right-to-line arrow-up arrow-up-down arrow-up-right arrow-up-to-line atom bold
braces brackets case-sensitive check chevron-down chevron-left chevron-right chevron-up circle circle-check clipboard
clock-arrow-down clock-arrow-up code code-xml columns-2 copy dock ellipsis external-link file file-down file-plus file-question
file-text file-warning focus focus-exit folder-closed folder-open hard-drive hash heading heading-1 heading-2 heading-3 heading-4
image italic layers-2 layers-plus link-2 list list-checks list-ordered list-plus list-tree loader-2 lock merge minus moon
panel-left pencil-line pilcrow plus quote radical refresh-cw return rotate-ccw rows-2 search settings-2 shapes sigma split
standard-width strikethrough sun sun-moon table trash-2 triangle-alert wide-view workflow wrap-text wrench x`.split(/\s+/);

describe("icons", () => {
  it("draws every name of the set", () => {
    expect(NAMES.filter((n) => !ICON_PATHS[n])).toEqual([]);
  });

  it("is hidden from assistive technology unless named", () => {
    const { container } = render(
      <>
        <Icon name="sun" />
        <Icon name="moon" aria-label="Dark" />
        <Icon name="x" title="Close" />
      </>,
    );
    const svgs = [...container.querySelectorAll("svg")];
    expect(svgs.map((s) => s.getAttribute("aria-hidden"))).toEqual(["true", null, null]);
    expect(svgs[0]!.getAttribute("class")).toBe("lirn-icon lirn-icon-sun");
  });
});
