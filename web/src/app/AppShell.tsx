import { Outlet } from "@tanstack/react-router";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { startNativeDocumentHandover } from "../documents/nativeHandover";
import { Banner } from "./Banner";
import { TooltipGroup } from "../shared/Tooltip";
import { applyThemeMode, startThemeSync } from "../stores/theme";
import { useLayoutStore } from "../stores/layout";
import { queryClient } from "../stores/queryClient";
import { startTabSession } from "../stores/tabSession";
import { activeTab, useWorkspaceStore } from "../stores/workspace";
import { Brand, PickerFrame } from "./Picker";
import { getLaunchState, startLaunchCoordinator, subscribeLaunch } from "./launch";
import { useWorkspacePath } from "./routeSearch";
import { WindowControls } from "./WindowControls";
import { useSettingsKeys } from "../settings/settingsKeys";
import { runWhatsNewLaunchCheck } from "../settings/whatsNewLaunch";
import { lazyOverlay } from "./lazyOverlay";
import { DropOverlay } from "../drop/DropOverlay";
import { useFileDrop } from "../drop/useFileDrop";
import "./appShell.css";

const SettingsSheet = lazyOverlay(
  (s) => s.settingsOpen,
  () => import("../settings/SettingsSheet").then((m) => m.SettingsSheet),
);
const WhatsNewDialog = lazyOverlay(
  (s) => s.whatsNewOpen,
  () => import("../settings/WhatsNewDialog").then((m) => m.WhatsNewDialog),
);

function useTheme(pathname: string) {
  const mode = useLayoutStore((s) => s.themeMode);
  useEffect(() => applyThemeMode(mode, pathname), [mode, pathname]);
  useEffect(() => startThemeSync(), []);
}

function useTabSession(workspacePath: string): boolean {
  const [restored, setRestored] = useState(false);
  const session = useRef<ReturnType<typeof startTabSession> | null>(null);
  useEffect(() => {
    session.current = startTabSession(workspacePath);
    setRestored(true);
    return () => {
      session.current?.stop();
      session.current = null;
    };
    // restored once per shell; later workspace paths go through workspaceKnown
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    if (workspacePath) session.current?.workspaceKnown(workspacePath);
  }, [workspacePath]);
  return restored;
}

function LaunchStage({ children }: { children: React.ReactNode }) {
  const launch = useSyncExternalStore(subscribeLaunch, getLaunchState);
  const entered = launch.ready && launch.revealed;
  return (
    <>
      <div className="lirn-launch-stage" data-entered={entered ? "true" : "false"}>
        {children}
      </div>
      {launch.covered ? (
        <div className="lirn-launch-cover" data-leaving={launch.ready ? "true" : undefined} aria-hidden="true">
          <div className="lirn-brand-bar" />
        </div>
      ) : null}
    </>
  );
}

export function AppShell({ pathname }: { pathname: string }) {
  const workspacePath = useWorkspacePath();
  useTheme(pathname);
  const restored = useTabSession(workspacePath);
  useSettingsKeys();
  useFileDrop(pathname, restored);
  useEffect(() => {
    if (restored) runWhatsNewLaunchCheck();
  }, [restored]);

  useEffect(() => {
    if (!restored) return;
    startLaunchCoordinator({
      pathname,
      workspacePath,
      activeFile: () => activeTab(useWorkspaceStore.getState())?.filePath,
      queryCache: queryClient.getQueryCache(),
    });
    if (!pathname.startsWith("/print")) void startNativeDocumentHandover();
    // the coordinator runs once per page
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [restored]);

  if (!restored) {
    return (
      <>
        <PickerFrame variant="boot">
          <Brand />
        </PickerFrame>
        <WindowControls />
      </>
    );
  }
  return (
    <TooltipGroup>
      <LaunchStage>
        <Outlet />
      </LaunchStage>
      <Banner />
      <SettingsSheet />
      <WhatsNewDialog />
      <DropOverlay />
      <WindowControls />
    </TooltipGroup>
  );
}
