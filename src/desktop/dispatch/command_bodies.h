/*
 * Declares the function behind each command name, so that the command table can point to bodies
 * defined in several source files. They share one signature: each takes the CommandCall and gives
 * back an Answer, either JSON text or an error. A declaration alone does not make a command
 * callable; the table must also pair the name with the function and a run mode.
 */
#pragma once

#include "desktop/dispatch/command_call.h"

// One function per own command: reads the call's parameters in the order the
// command defines them, then runs its body.
namespace lirn::desktop::commands {

// Expands to one declaration: LIRN_DESKTOP_COMMAND(quit_ready) becomes `Answer quit_ready(const
// CommandCall& call);`. The semicolon belongs to the macro, so the lines below carry none. The
// fixed signature is what lets each function convert to the CommandBody pointer stored in the
// table, and the macro is undefined after the last use so that it does not leak into including
// files.
#define LIRN_DESKTOP_COMMAND(name) Answer name(const CommandCall& call);
// Shell.
LIRN_DESKTOP_COMMAND(quit_ready)
LIRN_DESKTOP_COMMAND(update_menu)
LIRN_DESKTOP_COMMAND(settings_ready)
LIRN_DESKTOP_COMMAND(windows_backdrop)
LIRN_DESKTOP_COMMAND(prepare_native_window)
LIRN_DESKTOP_COMMAND(opened_documents_ready)
LIRN_DESKTOP_COMMAND(register_active_workspace)
LIRN_DESKTOP_COMMAND(clear_active_workspace)
LIRN_DESKTOP_COMMAND(register_document_mode)
LIRN_DESKTOP_COMMAND(register_session_window)
LIRN_DESKTOP_COMMAND(startup_surface_committed)
LIRN_DESKTOP_COMMAND(startup_page_painted)
LIRN_DESKTOP_COMMAND(set_workspace_appearance)
// Workspace index.
LIRN_DESKTOP_COMMAND(workspace_index_open)
LIRN_DESKTOP_COMMAND(workspace_index_reconcile)
LIRN_DESKTOP_COMMAND(workspace_index_upsert)
LIRN_DESKTOP_COMMAND(workspace_index_remove)
LIRN_DESKTOP_COMMAND(workspace_index_rename)
LIRN_DESKTOP_COMMAND(workspace_index_search)
LIRN_DESKTOP_COMMAND(workspace_index_backlinks)
LIRN_DESKTOP_COMMAND(workspace_index_status)
LIRN_DESKTOP_COMMAND(workspace_index_close)
// Files and PDF export.
LIRN_DESKTOP_COMMAND(read_workspace_tree)
LIRN_DESKTOP_COMMAND(move_to_trash)
LIRN_DESKTOP_COMMAND(reveal_in_finder)
LIRN_DESKTOP_COMMAND(resolve_markdown_link)
LIRN_DESKTOP_COMMAND(resolve_local_image)
LIRN_DESKTOP_COMMAND(allow_document_assets)
LIRN_DESKTOP_COMMAND(copy_text_to_clipboard)
LIRN_DESKTOP_COMMAND(get_default_markdown_app_status)
LIRN_DESKTOP_COMMAND(make_lirn_default_markdown_app)
LIRN_DESKTOP_COMMAND(export_pdf)
LIRN_DESKTOP_COMMAND(choose_pdf_destination)
LIRN_DESKTOP_COMMAND(pdf_export_job)
LIRN_DESKTOP_COMMAND(pdf_export_ready)
// Agent Bridge.
LIRN_DESKTOP_COMMAND(get_agent_bridge_status)
LIRN_DESKTOP_COMMAND(setup_agent_bridge)
LIRN_DESKTOP_COMMAND(repair_agent_bridge_setup)
LIRN_DESKTOP_COMMAND(disable_agent_bridge)
LIRN_DESKTOP_COMMAND(trust_agent_bridge_local_links)
LIRN_DESKTOP_COMMAND(mark_agent_bridge_onboarding_seen)
LIRN_DESKTOP_COMMAND(set_agent_bridge_background_helper)
LIRN_DESKTOP_COMMAND(create_agent_bridge_link)
#undef LIRN_DESKTOP_COMMAND

}  // namespace lirn::desktop::commands
