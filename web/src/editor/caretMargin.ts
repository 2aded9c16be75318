// The word count is drawn over the foot of the pane: a caret scrolled into
// view stops this far above the pane's lower edge, so its line stays clear
// of both.
export const CARET_BOTTOM_MARGIN = 56;

// ProseMirror's margin for scrolling the selection into view; as its
// threshold too, since a caret already in view is not scrolled at all.
export const proseScrollMargin = { top: 5, left: 5, right: 5, bottom: CARET_BOTTOM_MARGIN };
export const proseScrollThreshold = { top: 0, left: 0, right: 0, bottom: CARET_BOTTOM_MARGIN };
