// Placeholder boot: report the first surface so the window is revealed.
const host = window.__LIRN__;
if (host) {
  host.invoke("startup_surface_committed", { state: "placeholder" }).catch(() => {});
}
