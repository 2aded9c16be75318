#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/states/opened_documents_state.h"
#include "framework/ipc.h"

namespace lirn::desktop {

// Drops later duplicates; when the front end is ready answers the list (the
// state unchanged), else appends the paths `pending` lacks and answers none.
std::optional<std::vector<std::string>> take_or_queue_documents(OpenedDocumentsState& state,
                                                                std::vector<std::string> paths);

// Hands paths to the main window's front end: as "native:open-documents"
// when it is listening, else kept for opened_documents_ready.
void queue_opened_documents(framework::AppHandle& app, std::vector<std::string> paths);

// The opened_documents_ready body: marks the front end ready and takes the
// whole pending list.
std::vector<std::string> take_pending_documents(OpenedDocumentsState& state);

// A second launch: its arguments (program path first) are read with the
// command-line rule, relative paths against the caller's working directory.
void forward_second_instance(framework::AppHandle& app, std::span<const std::string> argv,
                             const std::filesystem::path& working_directory);

}  // namespace lirn::desktop
