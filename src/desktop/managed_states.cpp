/*
 * Puts the desktop shell's shared states in place, either on a builder before the application runs
 * or straight into an existing registry. The two overloads list the same types with the same
 * constructor arguments in the same order, so a state added to one has to be added to the other at
 * the same position.
 */
#include "desktop/managed_states.h"

#include <memory>

#include "desktop/pdf_print_host.h"
#include "desktop/states/bridge_state.h"
#include "desktop/states/menu_state.h"
#include "desktop/states/opened_documents_state.h"
#include "desktop/states/pdf_export_state.h"
#include "desktop/states/pending_settings_state.h"
#include "desktop/states/quit_gate.h"
#include "desktop/states/session_state.h"
#include "desktop/states/startup_reveal_gate.h"
#include "desktop/states/workspace_index_state.h"

namespace lirn::desktop {

void register_managed_states(framework::AppBuilder& builder) {
  builder.manage<MenuState>()
      .manage<PendingSettingsState>()
      .manage<OpenedDocumentsState>()
      .manage<BridgeState>()
      .manage<SessionState>()
      .manage<WorkspaceIndexManagerState>(std::make_shared<WorkspaceIndexManager>())
      .manage<StartupRevealGate>()
      .manage<PdfExportState>(pdf_export_timeouts())
      .manage<QuitGate>();
}

void register_managed_states(framework::StateRegistry& registry) {
  registry.manage<MenuState>();
  registry.manage<PendingSettingsState>();
  registry.manage<OpenedDocumentsState>();
  registry.manage<BridgeState>();
  registry.manage<SessionState>();
  // The manager is handed over as a shared pointer.
  registry.manage<WorkspaceIndexManagerState>(std::make_shared<WorkspaceIndexManager>());
  registry.manage<StartupRevealGate>();
  // The environment is read here, at registration, so the export state starts with limits that a
  // later change of the variables does not touch.
  registry.manage<PdfExportState>(pdf_export_timeouts());
  registry.manage<QuitGate>();
}

}  // namespace lirn::desktop
