export const logWarn = (message: string, ...rest: unknown[]) => console.warn(`[lirn] ${message}`, ...rest);
export const logError = (message: string, ...rest: unknown[]) => console.error(`[lirn] ${message}`, ...rest);
export const logInfo = (message: string, ...rest: unknown[]) => console.info(`[lirn] ${message}`, ...rest);
