/*
 * Holds the fixed list that turns a command name into the function to run, the way to run it and,
 * for some, a prefix for failure texts. The invoke handler looks a name up here and then
 * dispatches by the entry's mode. The list is constant with static storage, so lookups need no
 * lock and the pointers and spans handed out stay valid.
 */
#include "desktop/dispatch/command_table.h"

#include <array>

#include "desktop/dispatch/command_bodies.h"

namespace lirn::desktop {
namespace {

using enum RunMode;
namespace c = commands;

// The count must match the rows: a row too many does not compile, but a row too few leaves an
// entry with an empty name and a null body, which an empty command name would match. The Agent
// Bridge commands are all serial, so a status request cannot overlap a setup or disable still
// under way. A blocking row without a prefix, such as reveal_in_finder, reports an exception in
// the "command ... failed" form.
constexpr std::array<CommandEntry, 43> kCommands{{
    {"quit_ready", sync, c::quit_ready},
    {"update_menu", sync, c::update_menu},
    {"settings_ready", sync, c::settings_ready},
    {"windows_backdrop", sync, c::windows_backdrop},
    {"prepare_native_window", sync, c::prepare_native_window},
    {"opened_documents_ready", sync, c::opened_documents_ready},
    {"register_active_workspace", sync, c::register_active_workspace},
    {"clear_active_workspace", sync, c::clear_active_workspace},
    {"register_document_mode", sync, c::register_document_mode},
    {"register_session_window", sync, c::register_session_window},
    {"startup_surface_committed", sync, c::startup_surface_committed},
    {"startup_page_painted", sync, c::startup_page_painted},
    {"set_workspace_appearance", sync, c::set_workspace_appearance},
    {"workspace_index_open", blocking, c::workspace_index_open, "index open"},
    {"workspace_index_reconcile", blocking, c::workspace_index_reconcile, "index reconcile"},
    {"workspace_index_upsert", blocking, c::workspace_index_upsert, "index upsert"},
    {"workspace_index_remove", blocking, c::workspace_index_remove, "index remove"},
    {"workspace_index_rename", blocking, c::workspace_index_rename, "index rename"},
    {"workspace_index_search", blocking, c::workspace_index_search, "index search"},
    {"workspace_index_backlinks", blocking, c::workspace_index_backlinks, "index backlinks"},
    {"workspace_index_status", sync, c::workspace_index_status},
    {"workspace_index_close", sync, c::workspace_index_close},
    {"read_workspace_tree", blocking, c::read_workspace_tree, "read_workspace_tree"},
    {"move_to_trash", sync, c::move_to_trash},
    {"reveal_in_finder", blocking, c::reveal_in_finder},
    {"resolve_markdown_link", sync, c::resolve_markdown_link},
    {"resolve_local_image", sync, c::resolve_local_image},
    {"allow_document_assets", sync, c::allow_document_assets},
    {"copy_text_to_clipboard", sync, c::copy_text_to_clipboard},
    {"get_default_markdown_app_status", async, c::get_default_markdown_app_status},
    {"make_lirn_default_markdown_app", async, c::make_lirn_default_markdown_app},
    {"export_pdf", async, c::export_pdf},
    {"choose_pdf_destination", async, c::choose_pdf_destination},
    {"pdf_export_job", sync, c::pdf_export_job},
    {"pdf_export_ready", sync, c::pdf_export_ready},
    {"get_agent_bridge_status", serial, c::get_agent_bridge_status},
    {"setup_agent_bridge", serial, c::setup_agent_bridge},
    {"repair_agent_bridge_setup", serial, c::repair_agent_bridge_setup},
    {"disable_agent_bridge", serial, c::disable_agent_bridge},
    {"trust_agent_bridge_local_links", serial, c::trust_agent_bridge_local_links},
    {"mark_agent_bridge_onboarding_seen", serial, c::mark_agent_bridge_onboarding_seen},
    {"set_agent_bridge_background_helper", serial, c::set_agent_bridge_background_helper},
    {"create_agent_bridge_link", serial, c::create_agent_bridge_link},
}};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

// Walks the rows in order and the first match wins, so a repeated name would hide the later row.
// Null means the name is not in the table, and the invoke handler then declines the call.
const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : kCommands) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace lirn::desktop
