import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { invoke, isDesktopHost } from "../host/native";
import { queryKeys } from "../stores/queryClient";

export interface DefaultAppStatus {
  supported: boolean;
  isDefault: boolean;
  reason: string | null;
}

export type DefaultAppState = "checking" | "pending" | "error" | "default" | "available" | "unsupported";

async function readStatus(): Promise<DefaultAppStatus> {
  if (!isDesktopHost()) return { supported: false, isDefault: false, reason: null };
  return invoke<DefaultAppStatus>("get_default_markdown_app_status");
}

export function defaultAppView(input: {
  running: boolean;
  actionError: string | null;
  readFailed: boolean;
  status: DefaultAppStatus | undefined;
}): { state: DefaultAppState; detail: string; button: "make" | "retry-action" | "retry-read" | "pending" | null } {
  if (input.running)
    return { state: "pending", detail: "Waiting for the system to finish the change…", button: "pending" };
  if (input.actionError !== null) {
    const declined = /cancel|denied|approve/i.test(input.actionError);
    return {
      state: "error",
      detail: declined
        ? "The change was not approved by the system. You can try again."
        : "Lirn could not change the default Markdown app. You can try again.",
      button: "retry-action",
    };
  }
  if (input.readFailed)
    return {
      state: "error",
      detail: "Lirn could not read the current system setting. You can try again.",
      button: "retry-read",
    };
  if (!input.status) return { state: "checking", detail: "Checking the current system setting…", button: null };
  if (!input.status.supported)
    return {
      state: "unsupported",
      detail: input.status.reason || "Available in a packaged Lirn app installed in Applications.",
      button: null,
    };
  if (input.status.isDefault)
    return { state: "default", detail: "Markdown files open in Lirn by default.", button: null };
  return {
    state: "available",
    detail: "Open Markdown files in Lirn when you double-click them in the file manager.",
    button: "make",
  };
}

export function DefaultAppSection({ open }: { open: boolean }) {
  const client = useQueryClient();
  const status = useQuery({
    queryKey: queryKeys.defaultMarkdownApp,
    queryFn: readStatus,
    enabled: open,
    staleTime: 0,
    refetchOnWindowFocus: true,
    placeholderData: keepPreviousData,
  });
  const make = useMutation({
    mutationFn: () => invoke<DefaultAppStatus>("make_lirn_default_markdown_app"),
    onSuccess: (data) => client.setQueryData(queryKeys.defaultMarkdownApp, data),
    onSettled: () => void client.invalidateQueries({ queryKey: queryKeys.defaultMarkdownApp }),
  });
  useEffect(() => {
    if (!open) make.reset();
    // reset only when the sheet closes
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  const view = defaultAppView({
    running: make.isPending,
    actionError: make.isError ? String(make.error) : null,
    readFailed: status.isError,
    status: status.data,
  });
  const run = () => {
    if (!make.isPending) make.mutate();
  };
  return (
    <section
      className="settings-section"
      data-state={view.state}
      aria-busy={view.state === "checking" || view.state === "pending"}
    >
      <h2 className="settings-section__heading">Default Markdown app</h2>
      <p className="settings-section__detail" role="status" aria-live="polite">
        {view.detail}
      </p>
      <div className="settings-section__actions">
        {view.button === "make" ? (
          <button type="button" className="lirn-button lirn-button--primary" onClick={run}>
            Make Lirn Default
          </button>
        ) : view.button === "pending" ? (
          <button type="button" className="lirn-button" disabled>
            Making Lirn Default…
          </button>
        ) : view.button === "retry-action" ? (
          <button type="button" className="lirn-button" onClick={run}>
            Try Again
          </button>
        ) : view.button === "retry-read" ? (
          <button type="button" className="lirn-button" onClick={() => void status.refetch()}>
            Try Again
          </button>
        ) : view.state === "default" ? (
          <span className="settings-section__check" aria-label="Lirn is the default">
            ✓
          </span>
        ) : null}
      </div>
    </section>
  );
}
