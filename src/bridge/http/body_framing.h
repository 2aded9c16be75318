#pragma once

// Whether a request's body can be read only one way. A server that reads a
// body by its Content-Length while something in front of it reads the same
// bytes as chunks (or the other way round) lets a request hidden in the body
// run as the next one; RFC 9112 section 6.1 has such requests refused and the
// connection closed.

#include "bridge/http/message.h"

namespace lirn::bridge::http {

// True with no Transfer-Encoding at all, or with exactly one that is
// "chunked" in an HTTP/1.1 request without a Content-Length.
bool body_framing_is_clear(const beast_http::fields& headers, unsigned version);

}  // namespace lirn::bridge::http
