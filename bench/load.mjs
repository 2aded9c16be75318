// What every bench prints beside its figures: the load average, and, with
// the --stress switch (or LIRN_BENCH_STRESS), one busy loop per core (or
// per the number given) running beside the bench for its whole run.
//
//   node bench/x.mjs --stress        # as many busy loops as cores
//   node bench/x.mjs --stress=16     # sixteen
import { spawn } from "node:child_process";
import os from "node:os";

export const cores = () => os.availableParallelism?.() ?? os.cpus().length;

// "1.23 2.34 3.45": the 1, 5 and 15 minute averages.
export const loadAverage = () =>
  os
    .loadavg()
    .map((l) => l.toFixed(1))
    .join(" ");

// " (load 1.2 2.3 3.4)", to put beside a figure.
export const atLoad = () => ` (load ${loadAverage()})`;

// The busy loops asked for, from the command line or the environment;
// 0 when none. Removes the switch from `argv` so positional arguments keep
// their places.
export function stressWanted(argv = process.argv) {
  let wanted = Number(process.env.LIRN_BENCH_STRESS ?? 0) || 0;
  for (let i = argv.length - 1; i >= 2; i--) {
    const m = /^--stress(?:=(\d+))?$/.exec(argv[i]);
    if (!m) continue;
    wanted = m[1] ? Number(m[1]) : cores();
    argv.splice(i, 1);
  }
  return wanted;
}

// Starts `stress --cpu N` (Debian's stress) when asked and stops it when the
// bench ends, however it ends. Returns a description for the report.
export function startStress(n = stressWanted()) {
  if (!n) return { label: "no extra load", stop() {} };
  const child = spawn("stress", ["--cpu", String(n)], {
    stdio: "ignore",
    detached: true,
  });
  let stopped = false;
  const stop = () => {
    if (stopped) return;
    stopped = true;
    // Its own process group: stress and the workers it forked.
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      // already gone
    }
  };
  child.on("error", (e) => {
    console.error(
      `stress could not start (${e.message}): install Debian's stress`,
    );
    process.exit(1);
  });
  process.on("exit", stop);
  for (const signal of ["SIGINT", "SIGTERM"])
    process.on(signal, () => {
      stop();
      process.exit(130);
    });
  return { label: `stress --cpu ${n} beside the bench`, stop };
}
