#pragma once

#include <string>
#include <string_view>

namespace lirn::framework {

// The name of the script message handler the page posts IPC calls to.
inline constexpr std::string_view kIpcHandlerName = "lirnIpc";

// The framework's page API, injected at document start into every page of
// the window `label`: window.__LIRN__ with invoke, listen/once/unlisten,
// emit/emitTo, convertFileSrc, the window's label and the platform value.
std::string page_init_script(std::string_view label);

// Script that delivers one event to the page's listeners.
std::string event_dispatch_script(std::string_view event, std::string_view payload_json);

// Whether an event name may be used: letters, digits, "-", "/", ":", "_".
bool valid_event_name(std::string_view name);

}  // namespace lirn::framework
