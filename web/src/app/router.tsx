import {
  createRootRouteWithContext,
  createRoute,
  createRouter,
  lazyRouteComponent,
  redirect,
} from "@tanstack/react-router";
import type { QueryClient } from "@tanstack/react-query";
import Picker, { Brand, PickerFrame } from "./Picker";
import { queryClient } from "../stores/queryClient";
import { prefetchWorkspaceTree } from "../stores/workspaceTree";
import { Root } from "./Root";
import { setNavigator } from "../shared/navigation";
import { parsePrintSearch, parseWorkspaceSearch, workspacePathOf } from "./routeSearch";

interface RouterContext {
  queryClient: QueryClient;
}

// The router draws no error screen of its own: a route's failure goes on to
// the application's recovery boundary.
function Rethrow({ error }: { error: unknown }): never {
  throw error;
}

function NotFound() {
  return (
    <PickerFrame>
      <Brand />
      <p className="lirn-picker__welcome">Page not found</p>
    </PickerFrame>
  );
}

const rootRoute = createRootRouteWithContext<RouterContext>()({
  component: Root,
  notFoundComponent: NotFound,
  errorComponent: Rethrow,
});

const pickerRoute = createRoute({ getParentRoute: () => rootRoute, path: "/", component: Picker });

const mainLayout = lazyRouteComponent(() => import("./MainLayout"));

const workspaceRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/workspace",
  validateSearch: parseWorkspaceSearch,
  beforeLoad: ({ search }) => {
    if (!search.path) throw redirect({ to: "/", search: {} as never, replace: true });
    prefetchWorkspaceTree(search.path);
  },
  component: mainLayout,
});

const documentsRoute = createRoute({ getParentRoute: () => rootRoute, path: "/documents", component: mainLayout });

const printRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/print",
  validateSearch: parsePrintSearch,
  component: lazyRouteComponent(() => import("../pdf/PrintPage")),
});

const browserDocumentRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/d/$docToken",
  component: lazyRouteComponent(() => import("../bridge-page/BrowserDocumentLayout")),
});

const routeTree = rootRoute.addChildren([
  pickerRoute,
  workspaceRoute,
  documentsRoute,
  printRoute,
  browserDocumentRoute,
]);

export function createAppRouter(history?: Parameters<typeof createRouter>[0]["history"]) {
  const router = createRouter({
    routeTree,
    context: { queryClient },
    defaultPreload: "intent",
    defaultPreloadStaleTime: 0,
    defaultErrorComponent: Rethrow,
    ...(history ? { history } : {}),
  });
  setNavigator({
    navigate: (to, search) => void router.navigate({ to, search: (search ?? {}) as never }),
    pathname: () => router.state.location.pathname,
    workspacePath: () => workspacePathOf(router.state.location),
  });
  return router;
}

type AppRouter = ReturnType<typeof createAppRouter>;

declare module "@tanstack/react-router" {
  interface Register {
    router: AppRouter;
  }
}
