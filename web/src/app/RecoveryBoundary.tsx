import { Component, type ErrorInfo, type ReactNode } from "react";
import { invoke, isDesktopHost } from "../host/native";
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

export function RecoveryScreen() {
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

export class RecoveryBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    logError("application render failed", error, info.componentStack);
    void reportStartupSurface("recovery");
  }

  render() {
    return this.state.failed ? <RecoveryScreen /> : this.props.children;
  }
}
