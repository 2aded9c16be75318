import { setNavigator } from "../shared/navigation";

export function installFakeNavigator(pathname = "/", workspace = "") {
  const nav = {
    pathname,
    workspace,
    visits: [] as { to: string; search?: Record<string, string> }[],
  };
  setNavigator({
    navigate(to, search) {
      nav.visits.push(search ? { to, search } : { to });
      nav.pathname = to;
      nav.workspace = to === "/workspace" ? (search?.path ?? "") : "";
    },
    pathname: () => nav.pathname,
    workspacePath: () => nav.workspace,
  });
  return nav;
}
