#pragma once
// The framework's plugins that a program registers itself, in the order the
// desktop registers them: opener, fs, dialog, process, updater. (window,
// event, app and path are always present.)
//
//   for (auto& p : lirn::framework::framework_plugins()) builder.plugin(std::move(p));

#include <vector>

#include "framework/app.h"

namespace lirn::framework {

Plugin opener_plugin();   // open_url (mailto:, tel:, http:, https:), open_path, reveal_item_in_dir
Plugin dialog_plugin();   // open (files or a folder), save, message
Plugin process_plugin();  // exit {code}, restart
// check, then download_and_install {id} (or download, install) with
// "updater://download-progress" events to the calling window.
Plugin updater_plugin();
std::vector<Plugin> framework_plugins();

}  // namespace lirn::framework
