// Placeholder until the Agent Bridge panel lands: the section's heading only.
import { forwardRef } from "react";

export const AgentBridgeSettingsSection = forwardRef<HTMLHeadingElement>(function AgentBridgeSettingsSection(_props, ref) {
  return (
    <section className="settings-section" aria-labelledby="settings-use-in-agent">
      <h2 id="settings-use-in-agent" ref={ref} tabIndex={-1} className="settings-section__heading">
        Use in Agent
      </h2>
    </section>
  );
});
