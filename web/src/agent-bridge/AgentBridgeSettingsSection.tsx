// The "Use in Agent" section: the main and background switches, the status
// rows, the agent skill badges, instructions to copy and the repair footer.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { showBanner } from "../stores/banner";
import { useAgentBridgeStore, type AgentBridgeStatusRow, type StatusRowState } from "../stores/agentBridge";
import { copyText } from "./copyText";
import { DIAGNOSTIC_COMMAND, INSTALL_SKILL_TEXT, LOOPBACK_HELP, RUNNING_SESSION_TEXT } from "./instructions";
import "./agentBridge.css";

const CLIENT_NAMES: Record<string, string> = {
  codexSkill: "Codex",
  claudeSkill: "Claude Code",
  cursorIntegration: "Cursor",
};

const STATE_WORDS: Record<StatusRowState, string> = {
  ready: "Installed",
  fallback: "Fallback",
  actionNeeded: "Action needed",
  waiting: "Waiting",
  repairRequired: "Repair",
  notInstalled: "Install",
  notDetected: "Not detected",
  disabled: "Off",
};

// A client's badge tells what was done for it, which is not whether the
// agent itself is on this computer: the skill is installed even for an
// agent that is not.
const BADGE_STATES: Record<StatusRowState, string> = { ...STATE_WORDS, ready: "Skill installed" };

const BADGE_WORDS: Record<StatusRowState, string> = {
  ready: "installed",
  fallback: "using fallback",
  actionNeeded: "needs setup",
  waiting: "waiting",
  repairRequired: "needs repair",
  notInstalled: "not installed",
  notDetected: "not detected",
  disabled: "available after setup",
};

const ACTION_WORDS = { enable: "Enable", install: "Install", repair: "Repair" } as const;

const isClient = (row: AgentBridgeStatusRow) => row.id in CLIENT_NAMES;
const isBackgroundRow = (row: AgentBridgeStatusRow) =>
  row.id === "backgroundBridge" && row.label === "Background bridge";
const clientReady = (row: AgentBridgeStatusRow) => row.state === "ready" || row.state === "fallback";

async function copyWithBanner(text: string, banner: string) {
  try {
    await copyText(text);
    showBanner(banner, undefined, { tone: "done" });
  } catch (error) {
    showBanner("Could not copy", error instanceof Error ? error.message : String(error), { tone: "error" });
  }
}

function Switch(props: { checked: boolean; label: string; disabled: boolean; onToggle(): void }) {
  return (
    <button
      type="button"
      role="switch"
      className="lirn-agent-switch"
      aria-checked={props.checked}
      aria-label={props.label}
      disabled={props.disabled}
      onClick={props.onToggle}
    >
      <span className="lirn-agent-switch__thumb" />
    </button>
  );
}

function StatusRow({ row }: { row: AgentBridgeStatusRow }) {
  const working = useAgentBridgeStore((s) => s.working);
  const action = row.action && row.action !== "enable" ? row.action : null;
  // "install" and "repair" both run the repair; "enable" is the main switch's.
  const run = () => void useAgentBridgeStore.getState().repair();
  const text = action ? (working ? "Working..." : ACTION_WORDS[action]) : null;
  return (
    <li className="lirn-agent-row" data-row={row.id} data-state={row.state}>
      <div className="lirn-agent-row__text">
        <span className="lirn-agent-row__label">{row.label}</span>
        <span className="lirn-agent-row__detail">{row.detail}</span>
      </div>
      {text ? (
        <button
          type="button"
          className="lirn-agent-button"
          disabled={working}
          aria-label={`${text} ${row.label}`}
          onClick={run}
        >
          {text}
        </button>
      ) : row.state === "ready" ? (
        <span className="lirn-agent-row__state" role="img" aria-label={STATE_WORDS.ready}>
          ✓
        </span>
      ) : (
        <span className="lirn-agent-row__state">{STATE_WORDS[row.state]}</span>
      )}
    </li>
  );
}

function Instructions({ clientsNeedSetup }: { clientsNeedSetup: boolean }) {
  const [open, setOpen] = useState<boolean | null>(null);
  const [tab, setTab] = useState<"install" | "session">("install");
  const [copied, setCopied] = useState(false);
  const tabs = useRef<(HTMLButtonElement | null)[]>([]);
  const shown = open ?? clientsNeedSetup;
  const showInstall = clientsNeedSetup && tab === "install";
  const text = showInstall ? INSTALL_SKILL_TEXT : RUNNING_SESSION_TEXT;
  const select = (next: "install" | "session") => {
    setTab(next);
    tabs.current[next === "install" ? 0 : 1]?.focus();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowLeft" || e.key === "ArrowRight") select(tab === "install" ? "session" : "install");
    else if (e.key === "Home") select("install");
    else if (e.key === "End") select("session");
    else return;
    e.preventDefault();
  };
  return (
    <div className="lirn-agent-instructions">
      <button type="button" className="lirn-agent-link-button" aria-expanded={shown} onClick={() => setOpen(!shown)}>
        {clientsNeedSetup ? "Finish setting up your agent" : "Already have an agent session running?"}
      </button>
      {shown && (
        <div className="lirn-agent-instructions__panel">
          {clientsNeedSetup && (
            <div role="tablist" aria-label="Agent instructions" onKeyDown={onKey}>
              {(["install", "session"] as const).map((id, i) => (
                <button
                  key={id}
                  ref={(el) => {
                    tabs.current[i] = el;
                  }}
                  type="button"
                  role="tab"
                  aria-selected={tab === id}
                  tabIndex={tab === id ? 0 : -1}
                  onClick={() => setTab(id)}
                >
                  {id === "install" ? "Install skill" : "Running session"}
                </button>
              ))}
            </div>
          )}
          <pre className="lirn-agent-instructions__text">{text}</pre>
          <button
            type="button"
            className="lirn-agent-button"
            onClick={async () => {
              try {
                await copyText(text);
                setCopied(true);
                setTimeout(() => setCopied(false), 1400);
              } catch (error) {
                showBanner("Could not copy", error instanceof Error ? error.message : String(error), { tone: "error" });
              }
            }}
          >
            {copied
              ? "Agent instructions copied"
              : showInstall
                ? "Copy skill install instructions"
                : "Copy instructions for a running session"}
          </button>
        </div>
      )}
    </div>
  );
}

export function AgentBridgeSettingsSection({ focusHeading = false }: { focusHeading?: boolean }) {
  const { status, loading, working, error } = useAgentBridgeStore();
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    const store = useAgentBridgeStore.getState();
    if (!store.status && !store.loading) void store.load();
  }, []);
  useEffect(() => {
    if (focusHeading) heading.current?.focus();
  }, [focusHeading]);

  const enabled = status?.enabled ?? false;
  const background = enabled && (status?.settings.startAtLogin ?? false);
  const busy = loading || working;
  const rows = status?.rows ?? [];
  const clients = rows.filter(isClient);
  const statusRows = rows.filter((row) => !isClient(row) && !isBackgroundRow(row));
  const anyReady = clients.some(clientReady);
  const clientsNeedSetup = clients.some((row) => !clientReady(row));
  const offersInstall = rows.some((row) => row.action === "install");
  const offersRepair = rows.some((row) => row.action === "repair");
  const store = useAgentBridgeStore.getState;

  return (
    <section className="lirn-agent-section" aria-labelledby="lirn-agent-heading">
      <div className="lirn-agent-header">
        <div>
          <h2 id="lirn-agent-heading" ref={heading} tabIndex={-1}>
            Use in Agent
          </h2>
          <p>Use Lirn with agent clients.</p>
        </div>
        <Switch
          checked={enabled}
          label={enabled ? "Disable Use in Agent" : "Enable Use in Agent"}
          disabled={busy}
          onToggle={() => void (enabled ? store().disable() : store().setup())}
        />
      </div>
      <div className={`lirn-agent-header lirn-agent-header--second${enabled ? "" : " lirn-agent-dimmed"}`}>
        <div>
          <h3>Keep links working in the background</h3>
          <p>Lirn links stay openable even when the app is closed.</p>
        </div>
        <Switch
          checked={background}
          label={background ? "Turn off background links" : "Keep links working in the background"}
          disabled={!enabled || busy}
          onToggle={() => void store().setBackgroundHelper(!(status?.settings.startAtLogin ?? false))}
        />
      </div>
      {enabled && (
        <p className="lirn-agent-note">
          Agents ask before connecting to Lirn the first time — say yes; nothing leaves this computer. If yours gets
          stuck instead of asking,{" "}
          <button
            type="button"
            className="lirn-agent-link-button"
            onClick={() => void copyWithBanner(LOOPBACK_HELP, "Copied — paste this to your agent")}
          >
            send it this
          </button>
          .
        </p>
      )}
      {error && (
        <div className="lirn-agent-error" role="alert">
          <strong>Setup could not finish.</strong>
          <p>{error}</p>
          <button
            type="button"
            className="lirn-agent-button"
            onClick={() => void copyWithBanner(DIAGNOSTIC_COMMAND, "Diagnostic command copied")}
          >
            Copy diagnostic command
          </button>
        </div>
      )}
      {!status ? (
        <p className="lirn-agent-note">Checking Use in Agent...</p>
      ) : (
        <>
          <h3>Setup status</h3>
          <ul className="lirn-agent-rows">
            {statusRows.map((row, i) => (
              <StatusRow key={`${row.id}-${i}`} row={row} />
            ))}
          </ul>
          <h3>Agent skill</h3>
          <p className="lirn-agent-note">
            {!enabled
              ? "Turn on Use in Agent to install the skill."
              : anyReady
                ? "Installed skills load in a new agent task or session."
                : "No agent skill detected. Install it below."}
          </p>
          <ul className="lirn-agent-badges">
            {clients.map((row) => {
              const name = `${CLIENT_NAMES[row.id]} ${BADGE_WORDS[row.state]}`;
              return (
                <li key={row.id} className="lirn-agent-badge" data-state={row.state} aria-label={name} title={name}>
                  <span className="lirn-agent-badge__logo" aria-hidden="true">
                    {CLIENT_NAMES[row.id]!.charAt(0)}
                  </span>
                  <span>{CLIENT_NAMES[row.id]}</span>
                  <span className="lirn-agent-badge__state">{BADGE_STATES[row.state]}</span>
                </li>
              );
            })}
          </ul>
          {enabled && <Instructions clientsNeedSetup={clientsNeedSetup} />}
        </>
      )}
      {(offersInstall || offersRepair || error) && (
        <div className="lirn-agent-footer">
          <button
            type="button"
            className="lirn-agent-button lirn-agent-button--primary"
            disabled={working}
            onClick={() => void store().repair()}
          >
            {working ? "Working..." : offersInstall ? "Install missing items" : "Repair setup"}
          </button>
        </div>
      )}
    </section>
  );
}
