import "@fontsource-variable/geist";
import "@fontsource-variable/geist-mono";
import "./shared/theme/tokens.css";
import { capturePrintJobSearch } from "./pdf/printJobId";
import { RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installDragRegions } from "./shared/dragRegion";
import { installContextMenuSuppression, installDropSafety, installFocusGuard } from "./app/guards";
import { registerQuitListener } from "./shared/quit";
import { installDocumentLayer } from "./documents/install";
import { RecoveryBoundary } from "./app/RecoveryBoundary";
import { createAppRouter } from "./app/router";
import { queryClient } from "./stores/queryClient";
import { installPerfGlobal } from "./shared/perf";
import { adoptWindowsBackdrop } from "./stores/theme";

capturePrintJobSearch();
console.log(`[lirn] build ${__LIRN_BUILD__}`);
installPerfGlobal();
installDocumentLayer();
installDropSafety();
installFocusGuard();
registerQuitListener(location.pathname);
void adoptWindowsBackdrop();
console.log(
  "%clirn%c  a quiet place to think.",
  "font: 500 14px sans-serif; background: linear-gradient(to right, #1a2233, #c4653a, #e8c4a0); -webkit-background-clip: text; background-clip: text; color: transparent;",
  "color: #9e9e9e; font-size: 12px;",
);
installContextMenuSuppression();
installDragRegions();

// A window opened on the entry file itself shows the picker's route.
if (location.pathname === "/index.html") history.replaceState(history.state, "", "/" + location.search + location.hash);

const router = createAppRouter();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <RecoveryBoundary>
      <RouterProvider router={router} context={{ queryClient }} />
    </RecoveryBoundary>
  </StrictMode>,
);
