#pragma once

#include "bridge/http/message.h"
#include "bridge/records/document_types.h"

namespace lirn::bridge::http {

// The fixed JSON reply for each registry error kind; the registry's own texts
// never reach a client. A stale write carries the file's current state.
Response registry_error_reply(DocumentRegistryError error);

}  // namespace lirn::bridge::http
