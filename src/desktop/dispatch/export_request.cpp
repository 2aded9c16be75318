/*
 * Reads the export_pdf argument from JSON by pairing each wire key with an ExportRequest field;
 * only `destination` is marked optional.
 */
#include "desktop/dispatch/export_request.h"

#include "common/json/record.h"

namespace lirn::desktop {

json::Status json_read(json::Source& source, ExportRequest& request) {
  using json::Presence;
  // Static, so the table is built once, at the first read, and shared by later ones.
  static const json::Member<ExportRequest> members[] = {
      json::member<&ExportRequest::markdown>("markdown"),
      json::member<&ExportRequest::file_path>("filePath"),
      json::member<&ExportRequest::workspace_path>("workspacePath"),
      json::member<&ExportRequest::paper>("paper"),
      json::member<&ExportRequest::destination>("destination", Presence::optional)};
  return json::read_record(source, "ExportRequest", members, request);
}

}  // namespace lirn::desktop
