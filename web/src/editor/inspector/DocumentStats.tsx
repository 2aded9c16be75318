// The live word and character count of a note, one element per character so
// that changes can be animated per character.
import { useQuery } from "@tanstack/react-query";
import { memo, useEffect } from "react";
import { fileKindOf } from "../../shared/fileKinds";
import { queryKeys } from "../../stores/queryClient";
import { useWorkspaceStore } from "../../stores/workspace";
import { scheduleContentRecount, useDocumentStats } from "./statsState";

const UNCOUNTED = new Set(["csv", "json", "jsonl"]);
const isCounted = (filePath: string) => !UNCOUNTED.has(fileKindOf(filePath)?.kind ?? "");

const grouping = new Intl.NumberFormat();
const plural = (n: number, one: string) => `${grouping.format(n)} ${n === 1 ? one : `${one}s`}`;

export function countLine(words: number, characters: number): string {
  return `${plural(words, "word")} · ${plural(characters, "character")}`;
}

// Keeps the counts of a note following its cached content.
function useStatsFollowing(filePath: string): void {
  const counted = filePath !== "" && isCounted(filePath);
  const content = useQuery<string>({ queryKey: queryKeys.file(filePath), enabled: false, staleTime: Infinity }).data;
  useEffect(() => {
    if (counted && typeof content === "string") scheduleContentRecount(filePath, content);
  }, [counted, filePath, content]);
}

export function DocumentStats({ filePath }: { filePath?: string }) {
  const activePath = useWorkspaceStore((s) => s.openTabs[s.activeTabIndex]?.filePath ?? "");
  const path = filePath ?? activePath;
  useStatsFollowing(path);
  const stats = useDocumentStats(path);
  if (!path || !isCounted(path) || !stats) return null;
  const line = countLine(stats.stats.words, stats.stats.characters);
  return (
    <div className="document-stats" aria-label={line} data-settling={stats.settling ? "true" : undefined}>
      <CountChars line={line} />
    </div>
  );
}

// A recount that starts or settles leaves the characters as they are.
const CountChars = memo(function CountChars({ line }: { line: string }) {
  return [...line].map((ch, i) => (
    <span key={i} className="document-stats__char" aria-hidden="true">
      {ch === " " ? "\u00a0" : ch}
    </span>
  ));
});
