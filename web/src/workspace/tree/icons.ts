import {
  BracesIcon,
  CodeXmlIcon,
  FileIcon,
  FileTextIcon,
  ImageIcon,
  ListOrderedIcon,
  TableIcon,
} from "../../shared/icons";

export function iconForFile(name: string) {
  const dot = name.lastIndexOf(".");
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
  switch (ext) {
    case "md":
    case "markdown":
    case "mdx":
      return FileTextIcon;
    case "json":
      return BracesIcon;
    case "jsonl":
    case "ndjson":
      return ListOrderedIcon;
    case "csv":
    case "tsv":
      return TableIcon;
    case "html":
    case "htm":
      return CodeXmlIcon;
    case "svg":
      return ImageIcon;
    default:
      return FileIcon;
  }
}
