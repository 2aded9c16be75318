// The bridge's document API as the browser page reaches it: requests are
// relative to the page's origin, which is the bridge itself.
import type { DiskVersion } from "./saveStatus";

const BRIDGE_PATH_PREFIX = "lirn-bridge://";

export type BridgeErrorKind =
  | "unavailable"
  | "linked-file-missing"
  | "unknown-token"
  | "deleted"
  | "conflict"
  | "permission"
  | "not-text"
  | "http-error"
  | "missing-write-precondition";

export class BridgeClientError extends Error {
  constructor(
    readonly kind: BridgeErrorKind,
    message: string,
    readonly status?: number,
    readonly current?: DiskVersion,
  ) {
    super(message);
    this.name = "BridgeClientError";
  }
}

export const isBridgeClientError = (e: unknown): e is BridgeClientError => e instanceof BridgeClientError;

export interface BridgeDocumentBody {
  displayName: string;
  displayPath: string;
  kind: string;
  fileStatus: "ready" | "deleted";
  content: string;
  hash: string;
  mtime: number;
}

export interface BridgeDocumentStatus {
  displayName: string;
  displayPath: string;
  kind: string;
  fileStatus: "ready" | "deleted";
  hash: string | null;
  mtime: number | null;
}

export const isBridgePath = (path: string) => path.startsWith(BRIDGE_PATH_PREFIX);

// The first segment after the scheme, percent-decoded; null when absent.
export function bridgeTokenOf(path: string): string | null {
  if (!isBridgePath(path)) return null;
  const segment = path.slice(BRIDGE_PATH_PREFIX.length).split("/")[0] ?? "";
  if (segment === "") return null;
  try {
    return decodeURIComponent(segment);
  } catch {
    return null;
  }
}

export function bridgePathFor(token: string, displayName?: string): string {
  const base = BRIDGE_PATH_PREFIX + encodeURIComponent(token);
  return displayName ? `${base}/${displayName.replace(/\//g, "-")}` : base;
}

const docUrl = (token: string, suffix = "") => `/api/docs/${encodeURIComponent(token)}${suffix}`;

function diskVersionOf(value: unknown): DiskVersion | undefined {
  if (!value || typeof value !== "object") return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.content !== "string" || typeof v.hash !== "string" || typeof v.mtime !== "number") return undefined;
  return { content: v.content, hash: v.hash, mtime: v.mtime };
}

async function errorFor(response: Response): Promise<BridgeClientError> {
  let body: Record<string, unknown> = {};
  try {
    const parsed: unknown = await response.json();
    if (parsed && typeof parsed === "object") body = parsed as Record<string, unknown>;
  } catch {
    // no JSON body
  }
  const status = response.status;
  if (status === 404 && body.error === "linked-file-not-found")
    return new BridgeClientError("linked-file-missing", "Linked Markdown file was not found", status);
  if (status === 404) return new BridgeClientError("unknown-token", "Lirn bridge document token is unknown", status);
  if (status === 410) return new BridgeClientError("deleted", "Lirn bridge document was deleted", status);
  // By code, not status: 403 and 422 answer other refusals too.
  if (body.error === "write-denied")
    return new BridgeClientError("permission", "Lirn bridge document is read-only", status);
  if (body.error === "not-text")
    return new BridgeClientError("not-text", "Lirn bridge document is not UTF-8 text", status);
  if (status === 409)
    return new BridgeClientError(
      "conflict",
      "Lirn bridge document has changed on disk",
      status,
      diskVersionOf(body.current),
    );
  return new BridgeClientError("http-error", `Lirn bridge request failed with ${status}`, status);
}

async function request<T>(url: string, init?: RequestInit): Promise<T> {
  let response: Response;
  try {
    // Never from the HTTP cache: a browser keeps a 410 without cache headers
    // for good, and a note that came back would stay gone.
    response = await fetch(url, { cache: "no-store", ...init });
  } catch (error) {
    throw new BridgeClientError("unavailable", error instanceof Error ? error.message : String(error));
  }
  if (!response.ok) throw await errorFor(response);
  return (await response.json()) as T;
}

export interface WritePrecondition {
  expectedHash: string;
  expectedMtime: number;
}

export interface BridgeRegistration {
  token: string;
  url?: string;
}

// The largest body the browser lets a keep-alive request carry.
export const KEEPALIVE_LIMIT_BYTES = 65_536;

export const utf8ByteLength = (text: string): number => new TextEncoder().encode(text).length;

export const bridgeAssetUrl = (token: string, reference: string): string =>
  `${docUrl(token, "/asset")}?path=${encodeURIComponent(reference)}`;

const postJson = <T>(url: string, body?: unknown) =>
  request<T>(url, {
    method: "POST",
    ...(body === undefined ? {} : { headers: { "content-type": "application/json" }, body: JSON.stringify(body) }),
  });

export const bridgeClient = {
  read: (token: string) => request<BridgeDocumentBody>(docUrl(token)),
  status: (token: string) => request<BridgeDocumentStatus>(docUrl(token, "/status")),
  async write(
    token: string,
    content: string,
    precondition?: WritePrecondition,
  ): Promise<{ hash: string; mtime: number }> {
    if (!precondition || !precondition.expectedHash || typeof precondition.expectedMtime !== "number")
      throw new BridgeClientError("missing-write-precondition", "Bridge writes require expected hash and mtime");
    const body = await request<BridgeDocumentBody>(docUrl(token), {
      method: "PUT",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ content, ...precondition }),
    });
    return { hash: body.hash, mtime: body.mtime };
  },
  // A write that outlives the page. Null when the body is too large for the
  // browser to keep alive (nothing is sent); else the reply, null on failure.
  keepAliveWrite(
    token: string,
    content: string,
    precondition: WritePrecondition,
  ): Promise<{ hash: string; mtime: number } | null> | null {
    const body = JSON.stringify({ content, ...precondition });
    if (utf8ByteLength(body) > KEEPALIVE_LIMIT_BYTES) return null;
    return request<BridgeDocumentBody>(docUrl(token), {
      method: "PUT",
      headers: { "content-type": "application/json" },
      body,
      keepalive: true,
    }).then(
      (reply) => ({ hash: reply.hash, mtime: reply.mtime }),
      () => null,
    );
  },
  wikilink: (token: string, target: string) => postJson<BridgeRegistration>(docUrl(token, "/wikilink"), { target }),
  relativeLink: (token: string, target: string) =>
    postJson<BridgeRegistration>(docUrl(token, "/relative-link"), { target }),
  openInApp: (token: string) => postJson<unknown>(docUrl(token, "/open-in-app")),
};
