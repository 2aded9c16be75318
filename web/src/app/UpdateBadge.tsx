// The update pill in the sidebar header: shown only while a newer version
// is known; a click installs it and restarts.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useLayoutEffect, useRef } from "react";
import { currentWindow, isDesktopHost } from "../host";
import { Icon } from "../shared/icons";
import { Tooltip } from "../shared/Tooltip";
import { queryKeys } from "../stores/queryClient";
import { checkForAppUpdate, installPercent, startAppUpdateInstall, useUpdateInstallStore } from "./updates";
import "./updateBadge.css";

const FRESH_MS = 30 * 60_000;
const REFETCH_MS = 2 * 60 * 60_000;

export function UpdateBadge() {
  const install = useUpdateInstallStore();
  const installing = install.phase === "installing";
  const query = useQuery({
    queryKey: queryKeys.appUpdate,
    queryFn: checkForAppUpdate,
    enabled: isDesktopHost(),
    staleTime: FRESH_MS,
    refetchInterval: installing ? false : REFETCH_MS,
    refetchOnWindowFocus: !installing,
  });
  const client = useQueryClient();
  const installingNow = useRef(installing);
  installingNow.current = installing;
  // The web view's visibility does not change when another window takes
  // the focus, so the native focus event drives the refetch too.
  useEffect(
    () =>
      currentWindow.onFocusChanged((focused) => {
        if (focused && !installingNow.current) {
          void client.refetchQueries({ queryKey: queryKeys.appUpdate, type: "active", stale: true });
        }
      }),
    [client],
  );
  const label = useRef<HTMLSpanElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const found = query.data ?? null;
  const percent = installPercent(install.downloadedBytes, install.contentLength);
  const text = installing ? `${percent}%` : install.phase === "error" ? "Retry" : "Update";

  useLayoutEffect(() => {
    let cancelled = false;
    const measure = () => {
      if (cancelled || !label.current || !button.current) return;
      button.current.style.setProperty("--badge-label-width", `${label.current.getBoundingClientRect().width}px`);
    };
    const fonts = typeof document !== "undefined" ? document.fonts : undefined;
    if (fonts?.ready) void fonts.ready.then(measure, measure);
    else measure();
    return () => {
      cancelled = true;
    };
  }, [text, found]);

  if (!found) return null;
  const version = found.info.version;
  const state = install.phase === "idle" ? "available" : install.phase;
  const name =
    state === "installing"
      ? `Installing Lirn ${version}, ${percent} percent complete`
      : state === "error"
        ? `Update failed — retry installing Lirn ${version}`
        : `Update available — install Lirn ${version}`;
  const pill = (
    <button
      ref={button}
      type="button"
      className="lirn-update-badge"
      data-state={state}
      aria-label={name}
      aria-disabled={installing ? true : undefined}
      onClick={() => {
        if (!installing) void startAppUpdateInstall(found);
      }}
    >
      <Icon
        name={state === "installing" ? "loader-2" : state === "error" ? "rotate-ccw" : "arrow-down-to-line"}
        size={12}
        className="lirn-update-badge__icon"
      />
      <span ref={label} className="lirn-update-badge__label">
        {text}
      </span>
    </button>
  );
  return (
    <Tooltip label={state === "error" ? `Retry update to ${version}` : `Update to ${version}`} disabled={installing}>
      {pill}
    </Tooltip>
  );
}
