// A grid row's or log record's height at text scale 1, as the stylesheet
// draws it: the windowing places rows by it before they are measured.
export const ROW_HEIGHT_PX = 36;
