// A CSV file's view from the moment its tab opens: the file's head is drawn,
// read only, while the whole file is still being read.
import { useQuery } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { fileQueryOptions } from "../documents/fileQuery";
import { CsvView, type DataViewProps } from "./CsvView";
import { useFileHead } from "./fileHead";

type Props = Omit<DataViewProps, "content"> & { content: string | undefined; loading: ReactNode };

export function CsvFileView({ content, loading, ...props }: Props) {
  const query = useQuery(fileQueryOptions(props.filePath));
  const whole = typeof query.data === "string" ? query.data : content;
  const head = useFileHead(props.filePath, whole === undefined);
  if (whole !== undefined) return <CsvView {...props} content={whole} />;
  if (head !== null) return <CsvView {...props} content={head} partial />;
  return loading;
}
