// A stand-in for the desktop program's injected global, for unit tests.
import type { NativeInternals, Platform } from "../host/native";

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handle(cmd: string, handler: Handler): void;
  fire(event: string, payload?: unknown): void;
  callsOf(cmd: string): Record<string, unknown>[];
  remove(): void;
}

// `platform` is the real system; like the framework, a Linux host tells the
// page "windows".
export function installFakeHost(platform: Platform = "linux", label = "main"): FakeHost {
  const handlers = new Map<string, Handler>();
  const listeners = new Map<string, Set<(e: { event: string; id: number; payload: unknown }) => void>>();
  const calls: FakeHost["calls"] = [];
  const internals: NativeInternals = {
    platform: platform === "linux" ? "windows" : platform,
    os: platform,
    label,
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const handler = handlers.get(cmd);
      if (!handler) return null;
      return handler(args);
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return Promise.resolve(() => void set.delete(handler));
    },
  };
  window.__LIRN__ = internals;
  return {
    calls,
    handle: (cmd, handler) => void handlers.set(cmd, handler),
    fire: (event, payload) => listeners.get(event)?.forEach((h) => h({ event, id: 0, payload })),
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    remove: () => {
      delete window.__LIRN__;
    },
  };
}
