/*
 * Serves what a browser needs to show a document: the page, built around the registered display
 * name, and the static files it loads, all taken from `state.assets`. The page route looks its
 * token up in the registry first, while the two file routes work without a token and answer a bare
 * 404 when they have nothing to send.
 */
#include "bridge/http/asset_path.h"
#include "bridge/http/link_base.h"
#include "bridge/http/registry_error_reply.h"
#include "bridge/http/responses.h"
#include "bridge/http/routes.h"

namespace lirn::bridge::http {
namespace {

bool accepts_html(const Request& request) {
  auto it = request.find(beast_http::field::accept);
  if (it == request.end()) return false;
  std::string_view value(it->value().data(), it->value().size());
  return is_visible_ascii(value) && value.find("text/html") != std::string_view::npos;
}

}  // namespace

Response document_page_route(const BridgeHttpState& state, const Request& request,
                             std::string_view token) {
  auto entry = lookup_document(state.registry, token);
  if (!entry) {
    if (accepts_html(request)) return link_unavailable_page();
    return registry_error_reply(std::move(entry.error()));
  }
  // Placed after the lookup so that an unknown token is not noted as a use of this port.
  if (state.link_ports) note_link_port_use(*state.link_ports, state.port);
  if (!state.assets) {
    return error_reply(Status::internal_server_error, "asset-missing",
                       "browser document app is unavailable");
  }
  return document_page_response(*state.assets, entry->displayName);
}

Response asset_route(const BridgeHttpState& state, std::string_view asset_path) {
  // The path is checked before it is joined to "assets/", so a refused path never reaches
  // get_asset.
  if (!check_asset_path(asset_path) || !state.assets) return bare_reply(Status::not_found);
  auto asset = state.assets->get_asset("assets/" + std::string(asset_path));
  if (!asset) return bare_reply(Status::not_found);
  return static_asset_response(std::move(*asset), std::nullopt, false);
}

Response icon_route(const BridgeHttpState& state, std::string_view file_name) {
  if (!state.assets) return bare_reply(Status::not_found);
  auto asset = state.assets->get_asset(file_name);
  if (!asset) return bare_reply(Status::not_found);
  return static_asset_response(std::move(*asset), std::nullopt, true);
}

}  // namespace lirn::bridge::http
