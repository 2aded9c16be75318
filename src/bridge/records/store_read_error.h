#pragma once

#include <system_error>

#include "bridge/records/registry_store.h"
#include "common/json/error.h"

namespace lirn::bridge {

// A content fault as a store read error: unexpected end of input when the
// text stopped inside the value, else invalid data.
StoreReadError store_content_error(const json::Error& error);

// An OS read failure: NotFound for a missing file, else Io.
StoreReadError store_io_error(const std::error_code& error);

}  // namespace lirn::bridge
