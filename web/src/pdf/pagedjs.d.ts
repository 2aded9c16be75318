declare module "pagedjs" {
  export class Handler {
    constructor(chunker: unknown, polisher: unknown, caller: unknown);
    chunker: unknown;
  }
  export class Previewer {
    constructor(options?: Record<string, unknown>);
    // The styles the paginator put into the document's head.
    polisher: { styleEl?: HTMLStyleElement; inserted: HTMLStyleElement[] };
    preview(
      content: HTMLElement | DocumentFragment | string,
      stylesheets: (string | Record<string, string>)[],
      renderTo: HTMLElement,
    ): Promise<{ total: number; pages: unknown[] }>;
  }
  export function registerHandlers(...handlers: unknown[]): void;
}
