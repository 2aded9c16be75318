// A CSV or JSON Lines file's view from the moment its tab opens: the file's
// head is drawn, read only, while the whole file is still being read.
import { useQuery } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { fileQueryOptions } from "../documents/fileQuery";
import { CsvView, type DataViewProps } from "./CsvView";
import { useFileHead } from "./fileHead";
import { JsonlView } from "./JsonlView";

type Props = Omit<DataViewProps, "content"> & {
  kind: "csv" | "jsonl";
  content: string | undefined;
  loading: ReactNode;
};

export function DataFileView({ kind, content, loading, ...props }: Props) {
  const query = useQuery(fileQueryOptions(props.filePath));
  const whole = typeof query.data === "string" ? query.data : content;
  const head = useFileHead(props.filePath, whole === undefined);
  const View = kind === "csv" ? CsvView : JsonlView;
  if (whole !== undefined) return <View {...props} content={whole} />;
  if (head !== null) return <View {...props} content={head} partial />;
  return loading;
}
