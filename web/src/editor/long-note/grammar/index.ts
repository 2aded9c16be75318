export { CONTAINERS, LEAF_BLOCKS } from "./blockNames";
export { longNoteParser, parseMarkdown } from "./parser";
export { collectDefinitions, normaliseLabel, sameLabels, DEFINITION_LINE, type Definitions } from "./labels";
