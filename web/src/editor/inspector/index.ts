export { DocumentInspector, PaneInspector, type DocumentInspectorProps } from "./DocumentInspector";
export { DocumentStats, countLine } from "./DocumentStats";
export { outlinePlugin } from "./outlinePlugin";
export { awaitStats, reportStatsDelta, scheduleContentRecount } from "./statsState";
