import { QueryClientProvider } from "@tanstack/react-query";
import { Outlet, useRouterState } from "@tanstack/react-router";
import { useEffect, useLayoutEffect } from "react";
import { Banner } from "./Banner";
import { TooltipGroup } from "../shared/Tooltip";
import { useBrowserThemeStore } from "../stores/browserTheme";
import { queryClient } from "../stores/queryClient";
import { AppShell } from "./AppShell";
import { disarmBootWatchdog } from "./launch";

function BrowserThemeApplier({ path }: { path: string }) {
  const mode = useBrowserThemeStore((s) => s.themeMode);
  useEffect(() => useBrowserThemeStore.getState().applyThemeMode(path), [mode, path]);
  return null;
}

export function Root() {
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  useLayoutEffect(() => disarmBootWatchdog(), []);

  if (pathname.startsWith("/print")) {
    return (
      <QueryClientProvider client={queryClient}>
        <Outlet />
      </QueryClientProvider>
    );
  }
  if (pathname.startsWith("/d/")) {
    return (
      <QueryClientProvider client={queryClient}>
        <TooltipGroup open={50} close={0} timeoutMs={400}>
          <BrowserThemeApplier path={pathname} />
          <Outlet />
          <Banner />
        </TooltipGroup>
      </QueryClientProvider>
    );
  }
  return (
    <QueryClientProvider client={queryClient}>
      <AppShell pathname={pathname} />
    </QueryClientProvider>
  );
}
