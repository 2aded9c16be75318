#pragma once

// Which base the links in a reply get, and the two link-related replies.

#include <string>

#include "bridge/http/message.h"
#include "bridge/http/state.h"
#include "bridge/records/document_types.h"

namespace lirn::bridge::http {

// "http://lirn.localhost" for a front that forwards the local-link host with
// the proxy secret, "http://lirn.localhost:<port>" for the local-link host on
// this listener's port, else the state's default base. Never fails.
std::string public_base_url(const BridgeHttpState& state, const beast_http::fields& headers);

// The relative-link route's error reply: 404 unknown-token, 404
// linked-file-not-found, 403 link-denied for everything else.
Response relative_link_error_response(const DocumentRegistryError& error);

// The 404 page a browser sees for a document link the bridge does not know.
Response link_unavailable_page();

// The request carries the proxy secret in "x-lirn-proxy-secret": a front
// that holds the secret (the local link proxy) forwarded it.
bool carries_proxy_secret(const BridgeHttpState& state, const beast_http::fields& headers);

// Tab or 0x20-0x7E only.
bool is_visible_ascii(std::string_view value);

}  // namespace lirn::bridge::http
