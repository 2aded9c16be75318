import {
  FloatingDelayGroup,
  FloatingPortal,
  offset as offsetMiddleware,
  flip,
  shift,
  useDelayGroup,
  useFloating,
  useHover,
  useFocus,
  useInteractions,
  useRole,
  useDismiss,
  type Placement,
} from "@floating-ui/react";
import { cloneElement, isValidElement, useState, type ReactElement, type ReactNode, type Ref } from "react";
import "./tooltip.css";

export interface TooltipProps {
  label: ReactNode;
  shortcut?: string[];
  side?: Placement;
  offset?: number;
  disabled?: boolean;
  wrap?: boolean;
  delay?: number;
  children: ReactElement;
}

export function TooltipGroup({
  open = 350,
  close = 0,
  timeoutMs = 1200,
  children,
}: {
  open?: number;
  close?: number;
  timeoutMs?: number;
  children: ReactNode;
}) {
  return (
    <FloatingDelayGroup delay={{ open, close }} timeoutMs={timeoutMs}>
      {children}
    </FloatingDelayGroup>
  );
}

export function Tooltip({
  label,
  shortcut,
  side = "bottom",
  offset = 4,
  disabled,
  wrap,
  delay,
  children,
}: TooltipProps) {
  const [open, setOpen] = useState(false);
  const { refs, floatingStyles, context } = useFloating({
    open: open && !disabled,
    onOpenChange: setOpen,
    placement: side,
    middleware: [offsetMiddleware(offset), flip(), shift({ padding: 6 })],
  });
  const { delay: groupDelay } = useDelayGroup(context);
  // Outside any group the shared default applies: 350 ms to open, none to close.
  const inGroup = typeof groupDelay === "object" || (typeof groupDelay === "number" && groupDelay > 0);
  const hover = useHover(context, { delay: delay ?? (inGroup ? groupDelay : { open: 350, close: 0 }), move: false });
  const focus = useFocus(context);
  const dismiss = useDismiss(context);
  const role = useRole(context, { role: "tooltip" });
  const { getReferenceProps, getFloatingProps } = useInteractions([hover, focus, dismiss, role]);
  if (!isValidElement(children)) return children;
  const child = children as ReactElement<Record<string, unknown>>;
  // Keep the child's own ref (a sortable tab has one) beside ours.
  const own = child.props.ref as Ref<unknown> | undefined;
  const ref = (node: Element | null) => {
    refs.setReference(node);
    if (typeof own === "function") own(node);
    else if (own && typeof own === "object") (own as { current: unknown }).current = node;
  };
  return (
    <>
      {cloneElement(child, { ref, ...getReferenceProps(child.props) })}
      {open && !disabled ? (
        <FloatingPortal>
          <div
            ref={refs.setFloating}
            style={floatingStyles}
            className={`lirn-tooltip${wrap ? " lirn-tooltip--wrap" : ""}`}
            {...getFloatingProps()}
          >
            {label}
            {shortcut?.length ? (
              <span className="lirn-kbd-group">
                {shortcut.map((k) => (
                  <kbd key={k}>{k}</kbd>
                ))}
              </span>
            ) : null}
          </div>
        </FloatingPortal>
      ) : null}
    </>
  );
}
