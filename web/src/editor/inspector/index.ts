export { PaneInspector } from "./DocumentInspector";
export { DocumentStats } from "./DocumentStats";
export { outlinePlugin } from "./outlinePlugin";
export { reportStatsDelta } from "./statsState";
