export { CsvView, type DataViewProps } from "./CsvView";
export { JsonView } from "./JsonView";
export { JsonlView } from "./JsonlView";
export { FieldEditor, type FieldEditorProps } from "./FieldEditor";
export { DataFileView } from "./DataFileView";
