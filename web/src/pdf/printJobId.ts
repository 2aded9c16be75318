// The print page's job id, read from the address before the router starts:
// the router reads an all-digit id as a number and rewrites the address.
let initialSearch: string | null = null;

// Called once at start-up, before the router is created.
export function capturePrintJobSearch(): void {
  if (initialSearch === null && typeof window !== "undefined") initialSearch = window.location.search;
}

// 16 hexadecimal digits, kept as text.
export function jobIdFromSearch(search: string): string {
  return new URLSearchParams(search).get("job") ?? "";
}

export function printJobId(): string {
  return jobIdFromSearch(initialSearch ?? (typeof window === "undefined" ? "" : window.location.search));
}
