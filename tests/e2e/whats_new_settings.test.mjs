// What's New shows once per version across restarts (probe runs keep the
// web view's storage), and Settings shows the default-app section in its
// not-available form on Linux.
import assert from "node:assert/strict";
import { test } from "node:test";

import { makeHome, runProbe } from "./harness.mjs";

// An in-page wait on a condition, with a deadline a loaded machine meets;
// its null is checked, since what follows a missed wait proves nothing.
const until = `const until = async (f) => { const end = Date.now() + 60000; for (;;) { const v = f(); if (v || Date.now() > end) return v || null; await new Promise((r) => setTimeout(r, 50)); } };`;
const dialog = `document.querySelector('[role="dialog"][aria-label="What’s new in Lirn"]')`;
// The launch check records the version it ran for and, in the same step,
// marks What's New pending when it is to open: once the version is there,
// no pending mark means it decided against it.
const decidedAgainst = `(localStorage.getItem("lirn-whats-new-pending") === null && !${dialog})`;

test("What's New after an update shows until closed, then never again", { timeout: 200000 }, async () => {
  const home = makeHome();
  const fresh = await runProbe({
    home,
    script: `${until}
      // The launch check runs once the shell is up and records the version.
      if (!(await until(() => localStorage.getItem("lirn-last-launched-version")))) return "no launch check";
      const shown = !${decidedAgainst};
      const version = localStorage.getItem("lirn-last-launched-version");
      localStorage.setItem("lirn-last-launched-version", "0.2.8");
      return { shown, version };`,
  });
  assert.deepEqual(fresh.value, { shown: false, version: "0.2.10" }, fresh.output);

  const updated = await runProbe({
    home,
    script: `${until}
      const d = await until(() => ${dialog});
      return d ? d.querySelector(".whats-new__version").textContent : "not shown: " + document.body.innerText;`,
  });
  assert.equal(updated.value, "Version 0.2.10", updated.output);

  const again = await runProbe({
    home,
    script: `${until}
      const d = await until(() => ${dialog});
      if (!d) return "not shown again";
      [...d.querySelectorAll("button")].find((b) => b.textContent === "Close").click();
      if (!(await until(() => !${dialog}))) return "not closed";
      // Seen: even coming from an older version again, it stays shut.
      localStorage.setItem("lirn-last-launched-version", "0.2.8");
      return localStorage.getItem("lirn-whats-new-seen");`,
  });
  assert.equal(again.value, "0.2.10", again.output);

  const later = await runProbe({
    home,
    script: `${until}
      if (!(await until(() => localStorage.getItem("lirn-last-launched-version") === "0.2.10"))) return "no launch check";
      const shown = !${decidedAgainst};
      if (!(await until(() => document.querySelector(".lirn-picker-page")))) return "no picker";
      window.dispatchEvent(new KeyboardEvent("keydown", { key: ",", ctrlKey: true, bubbles: true, cancelable: true }));
      const sheet = await until(() => document.querySelector('[role="dialog"][aria-label="Settings"]'));
      const section = await until(() => {
        const s = document.querySelector('.settings-section[data-state="unsupported"]');
        return s ? s.innerText : null;
      });
      return { shown, settings: !!sheet, section };`,
  });
  assert.equal(typeof later.value, "object", `${later.value}\n${later.output}`);
  assert.equal(later.value.shown, false, later.output);
  assert.equal(later.value.settings, true, later.output);
  assert.match(later.value.section ?? "", /Default Markdown app[\s\S]*not available on this computer/i, later.output);
});
