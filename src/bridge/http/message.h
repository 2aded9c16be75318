#pragma once

// The HTTP message types the bridge's handlers take and give. Handlers are
// plain functions from a request to a response; the server reads and writes
// them on the socket.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace lirn::bridge::http {

namespace beast_http = boost::beast::http;
using Request = beast_http::request<beast_http::string_body>;
using Response = beast_http::response<beast_http::string_body>;
using Status = beast_http::status;

}  // namespace lirn::bridge::http
