// Navigation reached by modules that must not import the router (it imports
// them). The router registers itself at start; tests register a fake.
export interface Navigator {
  navigate(to: string, search?: Record<string, string>): void;
  pathname(): string;
  workspacePath(): string;
}

let current: Navigator = {
  navigate: () => {},
  pathname: () => (typeof location !== "undefined" ? location.pathname : "/"),
  workspacePath: () => "",
};

export function setNavigator(navigator: Navigator): void {
  current = navigator;
}

export const navigateTo = (to: string, search?: Record<string, string>) => current.navigate(to, search);
export const currentPathname = () => current.pathname();
export const getRouteWorkspacePath = () => current.workspacePath();
