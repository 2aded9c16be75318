/*
 * Builds the full text of SKILL.md by joining two fixed halves around the quoted path of the
 * command shim. The install and inspect code compares the result exactly with the installed files,
 * so changing even one character here makes the installed copies count as outdated until they are
 * rewritten.
 */
#include "bridge/setup/agent_skill.h"
#include "bridge/setup/cli_shim.h"
#include "common/utf8.h"

namespace lirn::bridge::setup {
namespace {

// The text starts right after the opening bracket because the front matter's --- has to be the
// first line of the file. The marker line must stay identical to kSkillMarker: without it, Lirn's
// own files would be taken for foreign ones, backed up by an install and refused by a reconcile.
// This half ends inside an open bash block, after a newline, so the command path begins a line of
// its own.
constexpr std::string_view kHead = R"(---
name: lirn
description: Use whenever the user asks to open, view, review, edit, or share a local Markdown file in Lirn, and whenever you create or meaningfully update a user-facing local Markdown document. Generate a Lirn link proactively before reporting the work complete. Also use it for a local CSV, TSV, JSON, or JSONL file the user asks to see, or that is itself the deliverable they asked for.
---
<!-- Lirn-managed Agent Bridge skill -->

# Lirn Agent Bridge

Lirn turns a local Markdown file into a clean browser link that the user can open in an agent's built-in browser. It does the same for data files: CSV or TSV opens as a table, JSON as fields and JSONL as records, each editable in place.

## When to use Lirn

- The user asks to open, view, review, edit, or share a local Markdown file.
- You create or meaningfully edit a user-facing Markdown file, even when the user did not ask for a link.
- You are about to report Markdown work as complete.

Use Lirn for all user-facing Markdown by default. Present at most ONE Lirn link per user-facing deliverable. Do not make links for incidental agent configuration, generated files, internal skill files, or throwaway Markdown unless the user asks.

For data files, make a link only when the user asks to see the file, or when the CSV, TSV, JSON, or JSONL file is itself the deliverable. Never link a data file you only read, a lockfile, a package manifest, your own configuration, or your log.

## Create the link

Use the Lirn-managed command, which does not depend on the agent's shell PATH:

```bash
"$HOME/.local/bin/lirn-bridge" url <absolute-path-to-file>
```

If that file is missing, try the plain command and then Lirn's private fallback:

```bash
lirn-bridge url <absolute-path-to-file>
)";

// Begins with a space and the rest of the command line, then closes the code block that kHead
// opened, so the two halves have to be edited together. Neither may contain a closing bracket
// followed at once by a double quote, which would end the raw string.
constexpr std::string_view kTail = R"( url <absolute-path-to-file>
```

Present the returned URL exactly as printed, as the primary way to open the file. It may be a link on the lirn.localhost host name or a direct local bridge link. Never invent Lirn URLs, expose discovery files, or put raw file-system paths in Lirn URLs.

Lirn links are durable across restarts. If a link does not open (the page does not load, says "This link isn't available", or shows something else), run `lirn-bridge url` on the same file again; the new link differs at most in its port.

## Run the command in the least restricted lane you have

The command needs nothing from the workspace: it reads two files in the
user's own Lirn data directory and talks to Lirn on this machine. Where your
harness lets you choose, run it unsandboxed or with network access from the
first attempt. Where escalation is only offered after a refusal, do not ask
for it beforehand.

## Recover from an agent sandbox

If the command reports that Lirn Bridge access was blocked by the agent sandbox:

1. Retry at once through your native permission or escalation mechanism.
2. When you ask, say what the call is: a loopback HTTP request to `127.0.0.1` on the port named in the error, served by the user's own Lirn process. It sends the file's absolute path and a local registration secret from the user's application data directory; no remote host is contacted.
3. Ask for the narrowest lasting approval: loopback access to that one port, or to the Lirn bridge executable.
4. Do not restart the helper, repeat sandboxed retries, or tell the user to repair Lirn for this error.

The native approval is the recovery flow. Never show the raw error to the user.

When you speak to the user, leave out IP addresses, ports, "loopback", and "sandbox". Name the permission the way the user's agent names it, say what you are waiting for, and give the file path for this turn.

Rules:

- Use Lirn only for files it opens: Markdown (`.md`, `.markdown`, `.mdown`, `.mkd`), CSV (`.csv`, `.tsv`), JSON (`.json`), and JSONL (`.jsonl`, `.ndjson`).
- Keep the file's own path available as a fallback.
- If Agent Bridge is disabled, use the file path this time and ask the user to enable Agent Bridge in Lirn.
- Suggest repair only when an authorised retry still fails and `lirn-bridge doctor`, run with the same permission, reports a genuine setup problem.
)";

}  // namespace

// The output depends on the command path alone; a date or other changing value would make each
// later check find the file outdated. The path is quoted because the agent runs the line in a
// shell: in /opt/my apps/lirn-bridge the space would otherwise split the command in two. The line
// then goes on with " url <absolute-path-to-file>" from kTail.
std::string render_agent_skill_text(const std::filesystem::path& command) {
  std::string text(kHead);
  text += shell_single_quote(utf8_lossy(command.string()));
  text += kTail;
  return text;
}

}  // namespace lirn::bridge::setup
