// Stroke icons on a 24-unit grid, drawn in the current text colour.
import type { ReactNode, SVGProps } from "react";
import { ICON_PATHS } from "./iconPaths";

export interface IconProps extends SVGProps<SVGSVGElement> {
  size?: number;
  title?: string;
}

function createIcon(name: string, shapes: ReactNode) {
  function Icon({ size = 24, title, className, children, role, ...rest }: IconProps) {
    const labelled = Boolean(title || role || rest["aria-label"] || children);
    return (
      <svg
        xmlns="http://www.w3.org/2000/svg"
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
        className={`lirn-icon lirn-icon-${name}${className ? " " + className : ""}`}
        aria-hidden={labelled ? undefined : true}
        role={role}
        {...rest}
      >
        {title ? <title>{title}</title> : null}
        {shapes}
        {children}
      </svg>
    );
  }
  Icon.displayName = `Icon(${name})`;
  return Icon;
}

export type IconName = string;

const fromSet = (name: string) => createIcon(name, <path d={ICON_PATHS[name]} />);
const cache = new Map<string, ReturnType<typeof createIcon>>();

// Any icon of the set by name.
export function Icon({ name, ...props }: IconProps & { name: IconName }) {
  let component = cache.get(name);
  if (!component) cache.set(name, (component = fromSet(name)));
  const Component = component;
  return <Component {...props} />;
}

export const FileIcon = fromSet("file");
export const FileTextIcon = fromSet("file-text");
export const BracesIcon = fromSet("braces");
export const ListOrderedIcon = fromSet("list-ordered");
export const TableIcon = fromSet("table");
export const CodeXmlIcon = fromSet("code-xml");
export const ImageIcon = fromSet("image");
export const FolderClosedIcon = fromSet("folder-closed");
export const FolderOpenIcon = fromSet("folder-open");
export const PlusIcon = fromSet("plus");
export const XIcon = fromSet("x");
export const SearchIcon = fromSet("search");
export const RefreshIcon = fromSet("refresh-cw");
export const ArrowUpDownIcon = fromSet("arrow-up-down");
export const ChevronLeftIcon = fromSet("chevron-left");
export const ChevronRightIcon = fromSet("chevron-right");
export const PanelLeftIcon = fromSet("panel-left");
export const SunIcon = fromSet("sun");
export const MoonIcon = fromSet("moon");
export const EllipsisIcon = fromSet("ellipsis");
export const TrashIcon = fromSet("trash-2");
export const TriangleAlertIcon = fromSet("triangle-alert");
export const FocusIcon = fromSet("focus");
export const CheckIcon = fromSet("check");
