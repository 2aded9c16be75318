// Updates in the real program: a loopback HTTPS endpoint (its CA and the
// signing key made for this run) serves a manifest and an archive; the
// sidebar badge installs it and the program restarts into the new tree. A
// bad signature and a cut download are refused and the program folder stays
// as it was.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchDesktop, makeHome } from "./harness.mjs";

async function waitFor(fn, timeoutMs = 90000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > until) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
}

function makeCertificates(dir) {
  const run = (...args) => execFileSync("openssl", args, { cwd: dir, stdio: "ignore" });
  run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
      "-subj", "/CN=Lirn Update Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
      "-addext", "keyUsage=critical,keyCertSign,cRLSign");
  run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1");
  fs.writeFileSync(path.join(dir, "ext.cnf"), "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
  run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
      "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf");
  return {
    ca: path.join(dir, "ca.pem"),
    cert: fs.readFileSync(path.join(dir, "server.pem")),
    key: fs.readFileSync(path.join(dir, "server.key")),
  };
}

// A minisign key pair: the configuration's form of the public key, and a
// signer that writes the prehashed ("ED") signature file.
function makeSigner() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync("ed25519");
  const raw = publicKey.export({ format: "der", type: "spki" }).subarray(-32);
  const keyId = crypto.randomBytes(8);
  const keyFile = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from("Ed"), keyId, raw]).toString("base64")}\n`;
  return {
    pubkey: Buffer.from(keyFile).toString("base64"),
    sign(data) {
      const digest = crypto.createHash("blake2b512").update(data).digest();
      const sig = crypto.sign(null, digest, privateKey);
      const comment = "timestamp:1765800000\tfile:lirn.tar.gz";
      const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(comment)]), privateKey);
      return [
        "untrusted comment: signature from minisign secret key",
        Buffer.concat([Buffer.from("ED"), keyId, sig]).toString("base64"),
        `trusted comment: ${comment}`,
        global.toString("base64"),
        "",
      ].join("\n");
    },
  };
}

// The new release: a stand-in program that records how it was started.
function makeArchive(dir) {
  const tree = path.join(dir, "release");
  fs.mkdirSync(tree);
  fs.writeFileSync(path.join(tree, "lirn-desktop"),
    // Written beside and renamed, so the test never reads a mark half written.
    '#!/bin/sh\nprintf "%s\\n" "started 0.2.11" "$@" > "$LIRN_TEST_RESTART_MARK.part" && mv "$LIRN_TEST_RESTART_MARK.part" "$LIRN_TEST_RESTART_MARK"\n',
    { mode: 0o755 });
  fs.writeFileSync(path.join(tree, "VERSION"), "0.2.11\n");
  const archive = path.join(dir, "lirn.tar.gz");
  execFileSync("tar", ["-czf", archive, "-C", tree, "."]);
  return fs.readFileSync(archive);
}

describe("updates from a loopback endpoint", () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "lirn-update-e2e-"));
  let certs, signer, archive, server, base;
  // What the endpoint serves now: { signature, body, cut }.
  let serving = {};

  before(async () => {
    certs = makeCertificates(work);
    signer = makeSigner();
    archive = makeArchive(work);
    server = https.createServer({ key: certs.key, cert: certs.cert }, (req, res) => {
      if (req.url === "/linux/latest.json") {
        res.setHeader("content-type", "application/json");
        res.end(JSON.stringify({
          version: "0.2.11",
          notes: "Test release",
          pub_date: "2026-12-01T00:00:00Z",
          platforms: {
            "linux-x86_64": { url: `${base}/dl/lirn.tar.gz`, signature: Buffer.from(serving.signature).toString("base64") },
          },
        }));
      } else if (req.url === "/dl/lirn.tar.gz") {
        res.writeHead(200, { "content-length": archive.length, "content-type": "application/gzip" });
        if (serving.cut) {
          res.write(archive.subarray(0, archive.length >> 1), () => res.socket.destroy());
        } else {
          res.end(serving.body ?? archive);
        }
      } else {
        res.writeHead(404).end();
      }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `https://127.0.0.1:${server.address().port}`;
  });
  after(() => {
    server?.close();
    fs.rmSync(work, { recursive: true, force: true });
  });

  // A copy of the program in a folder of its own, which the update replaces.
  function install(name) {
    const dir = path.join(work, name);
    fs.mkdirSync(dir);
    fs.copyFileSync(process.env.LIRN_DESKTOP_BIN, path.join(dir, "lirn-desktop"));
    fs.chmodSync(path.join(dir, "lirn-desktop"), 0o755);
    return dir;
  }

  async function start(dir) {
    const home = makeHome();
    const ws = path.join(home, "home", "Notes");
    fs.mkdirSync(ws, { recursive: true });
    fs.writeFileSync(path.join(ws, "a.md"), "# a\n");
    const app = await launchDesktop({
      home,
      binary: path.join(dir, "lirn-desktop"),
      env: {
        LIRN_TEST_UPDATER_ENDPOINT: `${base}/linux/latest.json`,
        LIRN_TEST_UPDATER_PUBKEY: signer.pubkey,
        LIRN_TEST_UPDATER_CA_FILE: certs.ca,
        LIRN_TEST_RESTART_MARK: path.join(dir, "..", `${path.basename(dir)}.restarted`),
      },
    });
    await app.waitForPage();
    await app.execute("location.href = '/workspace?path=' + encodeURIComponent(arguments[0]);", [ws]);
    await app.waitForPage();
    return app;
  }

  const badge = (app) =>
    app.execute(`const b = document.querySelector(".lirn-update-badge");
                 return b ? { state: b.dataset.state, text: b.textContent, name: b.getAttribute("aria-label") } : null;`);

  const snapshot = (dir) =>
    fs.readdirSync(dir).sort().map((n) => {
      const st = fs.statSync(path.join(dir, n));
      return `${n} ${st.ino} ${st.size} ${st.mtimeMs}`;
    });

  test("a bad signature and a cut download are refused and nothing changes", async () => {
    const dir = install("refused");
    const before = snapshot(dir);
    serving = { signature: signer.sign(Buffer.concat([archive, Buffer.from("x")])) };
    const app = await start(dir);
    try {
      const shown = await waitFor(() => badge(app));
      assert.deepEqual(shown, { state: "available", text: "Update", name: "Update available — install Lirn 0.2.11" });
      await app.execute("document.querySelector('.lirn-update-badge').click();");
      const failed = await waitFor(async () => (await badge(app))?.state === "error" && badge(app));
      assert.equal(failed?.text, "Retry", app.log());
      assert.match(app.log(), /update 0\.2\.11 failed: The update's signature does not verify, so it was not installed\./);

      // A good signature, but the download is cut halfway.
      serving = { signature: signer.sign(archive), cut: true };
      const check = await app.invoke("plugin:updater|check");
      assert.equal(check.ok, true, JSON.stringify(check));
      const cut = await app.invoke("plugin:updater|download_and_install", { id: check.value.id });
      assert.deepEqual(cut, { ok: false, error: "The download ended before it was complete.", type: "string" });

      assert.ok(await app.running());
      assert.deepEqual(snapshot(dir), before);
      assert.ok(!fs.existsSync(`${dir}.restarted`));
      // Nothing left beside the program folder either.
      assert.deepEqual(fs.readdirSync(work).filter((n) => n.startsWith(".refused")), []);
    } finally {
      await app.close();
    }
  });

  test("the badge installs the update and the program restarts into it", async () => {
    const dir = install("good");
    serving = { signature: signer.sign(archive) };
    const app = await start(dir);
    try {
      assert.ok(await waitFor(() => badge(app)), app.log());
      await app.execute("document.querySelector('.lirn-update-badge').click();");
      const mark = `${dir}.restarted`;
      assert.ok(await waitFor(() => fs.existsSync(mark)), app.log());
      const lines = fs.readFileSync(mark, "utf8").trim().split("\n");
      assert.equal(lines[0], "started 0.2.11");
      assert.ok(lines.includes("--automation"), lines.join("\n"));
      assert.deepEqual(fs.readdirSync(dir).sort(), ["VERSION", "lirn-desktop"]);
      assert.equal(fs.readFileSync(path.join(dir, "VERSION"), "utf8"), "0.2.11\n");
      assert.match(app.log(), /installed Lirn 0\.2\.11 into /);
    } finally {
      await app.close();
    }
  });
});
