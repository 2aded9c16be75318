export { JsonView } from "./JsonView";
export { FieldEditor } from "./FieldEditor";
export { DataFileView } from "./DataFileView";
