// What a log record says at a glance: its time, level and message.
import { readJson, type JsonNode } from "../json/reader";

export type Level = "debug" | "info" | "warning" | "error" | "none";

export interface RecordSummary {
  ok: boolean;
  time: string | null;
  level: Level;
  message: string;
  fieldCount: number;
  root: JsonNode | null;
}

const TIME_KEYS = ["time", "timestamp", "ts", "@timestamp", "date", "datetime", "at"];
const LEVEL_KEYS = ["level", "severity", "lvl", "log.level", "loglevel"];
const MESSAGE_KEYS = ["message", "msg", "event", "text", "summary", "description"];

const LEVEL_WORDS: Record<string, Level> = {};
for (const w of ["trace", "debug", "verbose", "silly"]) LEVEL_WORDS[w] = "debug";
for (const w of ["info", "information", "notice", "log"]) LEVEL_WORDS[w] = "info";
for (const w of ["warn", "warning"]) LEVEL_WORDS[w] = "warning";
for (const w of ["error", "err", "fatal", "critical", "crit", "panic", "alert", "emerg"]) LEVEL_WORDS[w] = "error";

const pad = (n: number) => String(n).padStart(2, "0");

function timeText(node: JsonNode): string | null {
  if (node.type === "number") {
    const n = Number(node.value);
    if (!Number.isFinite(n)) return null;
    const d = new Date(n > 1e12 ? n : n * 1000);
    if (Number.isNaN(d.getTime())) return null;
    return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
  }
  if (node.type === "string") {
    const s = node.value as string;
    const m = /\d{2}:\d{2}:\d{2}/.exec(s);
    return m ? m[0] : s.slice(0, 19);
  }
  return null;
}

function levelOf(node: JsonNode): Level {
  if (node.type === "number") {
    const n = Number(node.value);
    return n >= 50 ? "error" : n >= 40 ? "warning" : n >= 30 ? "info" : "debug";
  }
  if (node.type === "string") return LEVEL_WORDS[(node.value as string).toLowerCase()] ?? "none";
  return "none";
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

function textForm(node: JsonNode, topLevel = false): string {
  switch (node.type) {
    case "string":
      return node.value as string;
    case "number":
      return node.value as string;
    case "boolean":
      return node.value ? "true" : "false";
    case "null":
      return "null";
    case "array":
      return `[${plural(node.children.length, "item", "items")}]`;
    case "object":
      if (topLevel || node.children.length > 3 || node.children.some((c) => c.type === "object" || c.type === "array"))
        return "{…}";
      return `{${node.children.map((c) => `${c.key}: ${textForm(c)}`).join(", ")}}`;
  }
}

const memberOf = (node: JsonNode, keys: string[]): JsonNode | undefined => {
  for (const k of keys) {
    const m = node.children.find((c) => c.key === k);
    if (m) return m;
  }
  return undefined;
};

export function summarise(line: string): RecordSummary {
  const read = readJson(line);
  if (!read.ok) return { ok: false, time: null, level: "none", message: line, fieldCount: 0, root: null };
  const root = read.root;
  if (root.type !== "object")
    return {
      ok: true,
      time: null,
      level: "none",
      message: textForm(root, true),
      fieldCount: root.type === "array" ? root.children.length : 0,
      root,
    };
  const timeNode = memberOf(root, TIME_KEYS);
  const levelNode = memberOf(root, LEVEL_KEYS);
  const messageNode = memberOf(root, MESSAGE_KEYS);
  let message: string;
  if (messageNode) message = textForm(messageNode);
  else
    message = root.children
      .filter((c) => c !== timeNode && c !== levelNode)
      .slice(0, 12)
      .map((c) => `${c.key}: ${textForm(c)}`)
      .join(" · ");
  return {
    ok: true,
    time: timeNode ? timeText(timeNode) : null,
    level: levelNode ? levelOf(levelNode) : "none",
    message,
    fieldCount: root.children.length,
    root,
  };
}

// A quick look for a level field without reading the record.
const LEVEL_FIELD = /"(?:level|severity|lvl|log\.level|loglevel)"\s*:\s*("([^"\\]*)"|-?\d+(?:\.\d+)?)/;

export function quickLevel(line: string): Level {
  const m = LEVEL_FIELD.exec(line);
  if (!m) return "none";
  if (m[2] !== undefined) return LEVEL_WORDS[m[2].toLowerCase()] ?? "none";
  const n = Number(m[1]);
  return n >= 50 ? "error" : n >= 40 ? "warning" : n >= 30 ? "info" : "debug";
}

export class SummaryCache {
  private map = new Map<number, RecordSummary>();
  get(i: number, line: () => string): RecordSummary {
    let s = this.map.get(i);
    if (!s) {
      if (this.map.size > 4000) this.map.clear();
      s = summarise(line());
      this.map.set(i, s);
    }
    return s;
  }
}
