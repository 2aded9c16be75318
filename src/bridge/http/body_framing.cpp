/*
 * Accepts a Transfer-Encoding header only as a single "chunked" value, in any letter case, so
 * "gzip, chunked" is refused too.
 */
#include "bridge/http/body_framing.h"

#include <boost/beast/core/string.hpp>
#include <iterator>

namespace lirn::bridge::http {

bool body_framing_is_clear(const beast_http::fields& headers, unsigned version) {
  const auto [first, last] = headers.equal_range(beast_http::field::transfer_encoding);
  if (first == last) return true;
  // A second Transfer-Encoding field is refused even if both say "chunked".
  if (std::next(first) != last || version < 11) return false;
  if (headers.find(beast_http::field::content_length) != headers.end()) return false;
  return boost::beast::iequals(first->value(), "chunked");
}

}  // namespace lirn::bridge::http
