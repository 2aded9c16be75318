import { Annotation } from "@codemirror/state";

// A line end the editor adds for layout (below a final object); not an edit.
export const layoutAnnotation = Annotation.define<boolean>();
// A version taken in from disk; remembered as written, never saved back.
export const externalAnnotation = Annotation.define<boolean>();
