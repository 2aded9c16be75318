#pragma once

#include <string>
#include <vector>

#include "common/synchronized.h"

namespace lirn::desktop {

struct OpenedDocuments {
  std::vector<std::string> pending;  // paths waiting for the front end
  bool frontend_ready = false;
  bool launched = false;  // set when the application reports ready
};

struct OpenedDocumentsState {
  Synchronized<OpenedDocuments> value;
};

}  // namespace lirn::desktop
