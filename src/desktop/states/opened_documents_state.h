#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace lirn::desktop {

struct OpenedDocuments {
  std::vector<std::string> pending;  // paths waiting for the front end
  bool frontend_ready = false;
  bool launched = false;  // set when the application reports ready
};

struct OpenedDocumentsState {
  std::mutex mutex;
  OpenedDocuments value;
};

}  // namespace lirn::desktop
