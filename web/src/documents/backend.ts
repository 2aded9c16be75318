// Every file operation of the document layer goes through one of two
// backends: the desktop's file-system plugin, or the bridge's document API
// for "lirn-bridge://" paths.
import { fs } from "../host/fs";
import { isHostError } from "../host/native";
import { bridgeClient, bridgeTokenOf, BridgeClientError, isBridgePath, type WritePrecondition } from "./bridgeClient";
import type { DiskVersion } from "./saveStatus";

export interface FileBackend {
  readFileContent(path: string): Promise<string>;
  // The first `maxBytes` bytes of the file as text, where the backend can
  // read part of a file: a view shows a large file's head meanwhile.
  readFileHead?(path: string, maxBytes: number): Promise<string>;
  writeFileContent(
    path: string,
    text: string,
    precondition?: WritePrecondition,
  ): Promise<void | { hash: string; mtime: number }>;
  getFileMtime(path: string): Promise<number | null>;
  pathExists(path: string): Promise<boolean>;
  // Time and size together, where the backend has them: a change within one
  // tick of a coarse clock still shows in the size.
  getFileStat?(path: string): Promise<{ mtime: number; size: number } | null>;
}

// A write refused because the file is no longer the version it was based on;
// `current` is what the file holds now, when it is text.
export class StaleWriteError extends Error {
  constructor(
    message: string,
    readonly current?: DiskVersion,
  ) {
    super(message);
    this.name = "StaleWriteError";
  }
}

function diskVersionOf(value: unknown): DiskVersion | undefined {
  if (!value || typeof value !== "object") return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.content !== "string" || typeof v.hash !== "string" || typeof v.mtime !== "number") return undefined;
  return { content: v.content, hash: v.hash, mtime: v.mtime };
}

const nativeBackend: FileBackend = {
  readFileContent: (path) => fs.readTextFile(path),
  readFileHead: (path, maxBytes) => fs.readTextFileHead(path, maxBytes),
  // The plugin writes a temporary sibling and renames it over the file,
  // keeping its mode. With a precondition it checks the file's hash and
  // renames under one lock that the bridge's writes take too; the time is
  // not compared, since a touch changes no text.
  writeFileContent: async (path, text, precondition) => {
    if (!precondition) {
      await fs.writeTextFile(path, text);
      return;
    }
    try {
      return await fs.replaceTextFile(path, text, precondition.expectedHash);
    } catch (error) {
      if (isHostError(error) && error.kind === "stale")
        throw new StaleWriteError(error.message, diskVersionOf(error.details.current));
      throw error;
    }
  },
  getFileMtime: async (path) => {
    try {
      const info = await fs.stat(path);
      return typeof info.mtimeMs === "number" ? info.mtimeMs : null;
    } catch {
      return null;
    }
  },
  pathExists: (path) => fs.exists(path),
  getFileStat: async (path) => {
    try {
      const info = await fs.stat(path);
      return typeof info.mtimeMs === "number" ? { mtime: info.mtimeMs, size: info.size } : null;
    } catch {
      return null;
    }
  },
};

function tokenOf(path: string): string {
  const token = bridgeTokenOf(path);
  if (token === null) throw new Error("Invalid Lirn bridge file path");
  return token;
}

export const bridgeBackend: FileBackend = {
  readFileContent: async (path) => (await bridgeClient.read(tokenOf(path))).content,
  writeFileContent: async (path, text, precondition) => {
    const token = tokenOf(path);
    if (!precondition)
      throw new BridgeClientError("missing-write-precondition", "Bridge writes require expected hash and mtime");
    return bridgeClient.write(token, text, precondition);
  },
  getFileMtime: async (path) => (await bridgeClient.status(tokenOf(path))).mtime,
  pathExists: async (path) => {
    try {
      return (await bridgeClient.status(tokenOf(path))).fileStatus !== "deleted";
    } catch (error) {
      if (error instanceof BridgeClientError && (error.kind === "deleted" || error.kind === "unknown-token"))
        return false;
      throw error;
    }
  },
};

let overrides: { native?: FileBackend; bridge?: FileBackend } = {};

// Tests swap in a recording backend.
export function setFileBackends(next: { native?: FileBackend; bridge?: FileBackend }): void {
  overrides = next;
}

export const backendFor = (path: string): FileBackend =>
  isBridgePath(path) ? (overrides.bridge ?? bridgeBackend) : (overrides.native ?? nativeBackend);
