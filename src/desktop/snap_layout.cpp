/*
 * Builds a plugin whose handler answers a single command once its arguments pass an integer check.
 */
#include "desktop/snap_layout.h"

#include <memory>

#include "desktop/dispatch/wire_args.h"

namespace lirn::desktop {

framework::Plugin build_snap_layout_plugin(SnapLayoutConfig config) {
  auto kept = std::make_shared<const SnapLayoutConfig>(std::move(config));
  framework::Plugin plugin;
  plugin.name = "snap-layout";
  plugin.handler = [kept](const framework::Invocation& call, const framework::Reply& reply) {
    // False means the reply was not touched; a rejection below still returns true, because the
    // call has been answered.
    if (call.command != "fallback_update_snap_bounds") return false;
    WireArgs args(call);
    for (const char* key : {"x", "y", "width", "height"}) {
      // The first bad key ends the check: if y fails, width is never read.
      if (auto value = args.i32(key); !value) {
        reply.reject(value.error());
        return true;
      }
    }
    reply.resolve_null();
    return true;
  };
  return plugin;
}

}  // namespace lirn::desktop
