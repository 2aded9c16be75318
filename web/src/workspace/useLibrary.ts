import { useEffect, useState } from "react";
import { readLibrary, subscribeLibrary, type LibraryEntry } from "../stores/library";

export function useLibrary(): LibraryEntry[] {
  const [entries, setEntries] = useState(readLibrary);
  useEffect(() => subscribeLibrary(() => setEntries(readLibrary())), []);
  return entries;
}
