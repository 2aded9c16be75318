export { LinkPopups } from "./LinkPopups";
export { linkClickPlugin } from "./linkClickPlugin";
export { setLinkFollower } from "./followLink";
export { setWikilinkOpener } from "./wikilinkOpener";
