import { useEffect, useState } from "react";
import { readText, removePreference, writePreference } from "../../shared/storage";
import { XIcon } from "../../shared/icons";
import { useAgentBridgeStore, type AgentBridgeStatus } from "../../stores/agentBridge";
import { useOverlayStore } from "../../stores/overlay";
import { isDesktopHost } from "../../host/native";

const CARD_DISMISSED_KEY = "lirn.agentBridge.libraryStatus.dismissedState";
export type CardState = "repair" | "off" | null;

type CardStatus = Pick<AgentBridgeStatus, "enabled" | "repairRequired"> & { settings: { onboardingSeen: boolean } };

export function cardState(status: CardStatus | null): CardState {
  if (!status) return null;
  if (status.repairRequired) return "repair";
  if (!status.enabled && !status.settings.onboardingSeen) return "off";
  return null;
}

// The card stays hidden while its state equals the dismissed one; a stored
// "repair" is forgotten once repair is no longer needed.
export function visibleCard(state: CardState, dismissed: string | null): { show: CardState; forgetRepair: boolean } {
  const forgetRepair = dismissed === "repair" && state !== "repair";
  if (state === null || state === dismissed) return { show: null, forgetRepair };
  return { show: state, forgetRepair };
}

export function AgentBridgeCard() {
  const status = useAgentBridgeStore((s) => s.status);
  const loading = useAgentBridgeStore((s) => s.loading);
  useEffect(() => {
    if (!status && !loading && isDesktopHost()) void useAgentBridgeStore.getState().load();
    // Only on mount: a failed load is not retried in a loop.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const [dismissed, setDismissed] = useState(() => readText(CARD_DISMISSED_KEY));
  const { show, forgetRepair } = visibleCard(cardState(status), dismissed);
  if (forgetRepair) {
    removePreference(CARD_DISMISSED_KEY);
    queueMicrotask(() => setDismissed(null));
  }
  if (!show) return null;
  const repair = show === "repair";
  return (
    <div className={`lirn-bridge-card lirn-bridge-card--${repair ? "attention" : "promo"}`}>
      <button
        type="button"
        className="lirn-bridge-card__main"
        onClick={() => useOverlayStore.getState().openSettings("useInAgent")}
      >
        <span className="lirn-bridge-card__label">{repair ? "Repair setup" : "Use in Agent"}</span>
        <span className="lirn-bridge-card__detail">{repair ? "Agent links broke." : "Connect your agents."}</span>
      </button>
      <button
        type="button"
        className="lirn-icon-button"
        aria-label="Dismiss Use in Agent card"
        onClick={() => {
          writePreference(CARD_DISMISSED_KEY, show);
          setDismissed(show);
        }}
      >
        <XIcon size={12} />
      </button>
    </div>
  );
}
