/// <reference types="vite/client" />

declare const __LIRN_BUILD__: string;
