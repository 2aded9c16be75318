export { LinkPopups } from "./LinkPopups";
export { linkClickPlugin, linkClickKey } from "./linkClickPlugin";
export { followLink, headingSlug, isFollowable, setLinkFollower, type LinkFollower } from "./followLink";
export { setWikilinkOpener, openWikilink, type WikilinkOpener } from "./wikilinkOpener";
export {
  openMathEditor,
  closeMathEditor,
  useMathEditorStore,
  type MathCommitSide,
  type MathEditorOpening,
} from "./mathEditorStore";
export {
  applyLinkEdit,
  linkDestination,
  linkInLine,
  removeLinkEdit,
  visibleText,
  type SourceEdit,
  type SourceLink,
} from "./linkSource";
