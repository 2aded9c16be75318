// Placeholder until the Agent Bridge panel lands: the section's heading only.
export function AgentBridgeSettingsSection() {
  return (
    <section className="settings-section" aria-labelledby="settings-use-in-agent">
      <h2 id="settings-use-in-agent" tabIndex={-1} className="settings-section__heading">
        Use in Agent
      </h2>
    </section>
  );
}
