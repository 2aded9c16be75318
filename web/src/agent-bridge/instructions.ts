// The texts the section copies for the user's agent.
const SHIM = '"$HOME/.local/bin/lirn-bridge"';
export const DIAGNOSTIC_COMMAND = `${SHIM} doctor`;

export const LOOPBACK_HELP =
  "Lirn links need loopback access. The command connects to 127.0.0.1 on this machine (run `lirn-bridge doctor` for the exact port), sends the path of the Markdown file to open, and contacts no remote host. Please allow it and retry.";

export const RUNNING_SESSION_TEXT = [
  "For the rest of this session, use Lirn for every user-facing local Markdown file you create or change.",
  `Before you report work on such a file, create a Lirn link by running \`${SHIM} url <absolute-path-to-markdown>\` and give the printed URL exactly as it is.`,
  "Give at most one Lirn link per deliverable, and skip incidental files (agent configuration, generated files, internal skill files, throwaway Markdown) unless the user asks for them.",
  "If your sandbox blocks the command, retry the same command at once through your own permission or escalation mechanism with access to local services (where supported, ask for a narrowly scoped persistent approval of the bridge executable). Do not restart the helper or ask the user to repair anything.",
  `If an authorised retry still fails, run \`${SHIM} doctor\` with the same permission before suggesting a repair.`,
].join("\n\n");

export const INSTALL_SKILL_TEXT = [
  "Please install Lirn's agent skill. Lirn lets agents open local Markdown files in Lirn's browser view.",
  "Lirn normally installs the skill itself, so first check whether your `lirn/SKILL.md` already exists; if it does, tell me to start a new task or session.",
  "Otherwise, if you can run commands, run the line for your client:",
  [
    `- Codex: \`mkdir -p ~/.codex/skills/lirn && ${SHIM} print-skill > ~/.codex/skills/lirn/SKILL.md\``,
    `- Claude Code: \`mkdir -p ~/.claude/skills/lirn && ${SHIM} print-skill > ~/.claude/skills/lirn/SKILL.md\``,
    `- Cursor: \`mkdir -p ~/.cursor/skills/lirn && ${SHIM} print-skill > ~/.cursor/skills/lirn/SKILL.md\``,
    `- A shared skills directory: \`mkdir -p ~/.agents/skills/lirn && ${SHIM} print-skill > ~/.agents/skills/lirn/SKILL.md\``,
  ].join("\n"),
  "If your sandbox blocks writing there, ask for permission through your approval flow and retry.",
  "If the command shim is missing, tell me to open Lirn and run the Use in Agent setup.",
  "If you cannot run commands at all, recommend an agent that can (Claude Code, Codex, Cursor or another).",
  "After installing, tell me to start a new task or session. For this one, use Lirn for all user-facing local Markdown and follow the skill's sandbox recovery instructions.",
].join("\n\n");
