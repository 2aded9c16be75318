// Must run before Prism loads: no highlighting of the page on its own.
(globalThis as { Prism?: unknown }).Prism = { manual: true, disableWorkerMessageHandler: true };
export {};
