export const logWarn = (message: string, ...rest: unknown[]) => console.warn(`[lirn] ${message}`, ...rest);
export const logError = (message: string, ...rest: unknown[]) => console.error(`[lirn] ${message}`, ...rest);
export const logInfo = (message: string, ...rest: unknown[]) => console.info(`[lirn] ${message}`, ...rest);

// For a promise whose failure changes nothing for the user but belongs in the log.
export const warnOnFailure =
  (what: string) =>
  (error: unknown): void =>
    logWarn(`${what} failed:`, error);
