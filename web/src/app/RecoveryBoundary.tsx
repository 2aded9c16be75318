import type { ReactNode } from "react";
import { invoke, isDesktopHost } from "../host/native";
import { ErrorBoundary } from "../shared/ErrorBoundary";
import { logError, logWarn } from "../shared/log";
import { Brand, PickerFrame } from "./Picker";
import { reportStartupSurface } from "./launch";

async function backToWorkspaces() {
  try {
    await invoke("clear_active_workspace");
  } catch (error) {
    logWarn("clearing active workspace failed:", error);
  }
  location.assign("/?pick=1");
}

function RecoveryScreen() {
  return (
    <PickerFrame variant="recovery">
      <div className="lirn-recovery">
        <Brand />
        <p>Something interrupted Lirn while it was drawing this window.</p>
        <button type="button" className="lirn-button lirn-button--primary" onClick={() => location.reload()}>
          Reload Lirn
        </button>
        {isDesktopHost() ? (
          <button type="button" className="lirn-link-button" onClick={() => void backToWorkspaces()}>
            Back to workspaces
          </button>
        ) : null}
      </div>
    </PickerFrame>
  );
}

export function RecoveryBoundary({ children }: { children: ReactNode }) {
  return (
    <ErrorBoundary
      fallback={() => <RecoveryScreen />}
      onError={(error, stack) => {
        logError("application render failed", error, stack);
        void reportStartupSurface("recovery");
      }}
    >
      {children}
    </ErrorBoundary>
  );
}
