/*
 * Gives the same fixed status to each question and writes a status out as JSON. The writer takes
 * keys and values in call order, so each key call must precede its own value.
 */
#include "files/default_markdown_app.h"

namespace lirn::files {

DefaultMarkdownAppStatus default_markdown_app_status() {
  return DefaultMarkdownAppStatus{false, false, std::string(kDefaultMarkdownAppUnavailable)};
}

void write_default_markdown_app_status(json::Writer& writer,
                                       const DefaultMarkdownAppStatus& status) {
  writer.begin_object();
  writer.key("supported");
  writer.boolean(status.supported);
  writer.key("isDefault");
  writer.boolean(status.isDefault);
  writer.key("reason");
  if (status.reason) {
    writer.string(*status.reason);
  } else {
    writer.null();
  }
  writer.end_object();
}

}  // namespace lirn::files
