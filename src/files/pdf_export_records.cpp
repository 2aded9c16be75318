/*
 * Converts the PDF export records between C++ and the front end's JSON and gives the page
 * dimensions for a paper choice. The key strings written here must match what the page reads.
 */
#include "files/pdf_export_records.h"

#include "common/json/record.h"
#include "common/json/writer.h"
#include "files/pdf_export_trace.h"

namespace lirn::files {

PaperSize paper_size(Paper paper) {
  // Pixels are inches times 96, so 8.5 gives 816 and 11 gives 1056. A value other than letter gets
  // the A4 row.
  if (paper == Paper::letter) return {8.5, 11.0, 816.0, 1056.0};
  return {8.267777777777777, 11.692916666666667, 793.7066666666666, 1122.52};
}

json::Status json_read(json::Source& source, ExportRequest& request) {
  using json::Presence;
  // Order matters: the array form is matched by position, so a member inserted in the middle would
  // shift the ones after it.
  static const json::Member<ExportRequest> members[] = {
      json::member<&ExportRequest::markdown>("markdown"),
      json::member<&ExportRequest::file_path>("filePath"),
      json::member<&ExportRequest::workspace_path>("workspacePath"),
      json::member<&ExportRequest::paper>("paper"),
      json::member<&ExportRequest::destination>("destination", Presence::optional)};
  return json::read_record(source, "ExportRequest", members, request);
}

std::string export_job_json(const ExportJob& job) {
  auto w = json::Writer::compact();
  w.begin_object();
  w.key("markdown");
  w.string(job.markdown);
  w.key("filePath");
  w.string(job.file_path);
  w.key("workspacePath");
  w.string(job.workspace_path);
  w.key("paper");
  w.string(json::enum_text(job.paper));
  // The page times its own steps too when the export is traced.
  if (pdf_trace_enabled()) {
    // When tracing is off the key is left out instead of written as false.
    w.key("trace");
    w.boolean(true);
  }
  w.end_object();
  return std::string(w.bytes());
}

std::string export_result_json(const ExportResult& result) {
  auto w = json::Writer::compact();
  w.begin_object();
  w.key("path");
  w.string(result.path);
  w.key("pages");
  w.u64(result.pages);
  w.end_object();
  return std::string(w.bytes());
}

}  // namespace lirn::files
