#pragma once

#include <vector>

#include "common/json/recent_document_entry.h"
#include "common/synchronized.h"

namespace lirn::desktop {

// The recent documents last sent by the front end with update_menu, kept whole;
// the menu shows at most the first eight.
struct MenuState {
  Synchronized<std::vector<json::RecentDocumentEntry>> recent_documents;
};

}  // namespace lirn::desktop
