// The editor area's scroller that holds a note's view.
export const paneOf = (el: HTMLElement | null) => el?.closest<HTMLElement>(".editor-area__content") ?? null;
