import { useState, type ReactElement, type ReactNode } from "react";
import { Tooltip, type TooltipProps } from "./Tooltip";

// A tooltip that shows only while its element's text is cut off.
export function TruncatedTooltip({
  label,
  children,
  disabledWhile = false,
  ...rest
}: Omit<TooltipProps, "children" | "disabled"> & {
  label: ReactNode;
  children: ReactElement;
  disabledWhile?: boolean;
}) {
  const [cut, setCut] = useState(false);
  return (
    <span
      className="lirn-truncation-probe"
      onPointerEnter={(e) => {
        const el = (e.currentTarget.querySelector(
          ".lirn-file-name__base, .lirn-row__name, .lirn-tree-row__name, .lirn-sidebar__name",
        ) ?? e.currentTarget.firstElementChild) as HTMLElement | null;
        setCut(!!el && el.scrollWidth > el.clientWidth + 1);
      }}
    >
      <Tooltip label={label} disabled={!cut || disabledWhile} {...rest}>
        {children}
      </Tooltip>
    </span>
  );
}
