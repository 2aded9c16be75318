#pragma once

// The records of a PDF export as they travel between the front end and the
// native side.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/json/enum_texts.h"
#include "common/json/source.h"

namespace lirn::files {

enum class Paper { a4, letter };

constexpr std::array<json::EnumText<Paper>, 2> json_enum_texts(Paper) {
  return {{{"a4", Paper::a4}, {"letter", Paper::letter}}};
}

// The PDF page in inches and the print window's inner size in logical
// pixels (the page at 96 pixels per inch).
struct PaperSize {
  double width_in;
  double height_in;
  double window_width_px;
  double window_height_px;
};
PaperSize paper_size(Paper paper);

// The export_pdf argument; read from an object or from an array of five in
// member order. A missing or null destination means the Downloads folder.
struct ExportRequest {
  std::string markdown;
  std::string file_path;
  std::string workspace_path;
  Paper paper = Paper::a4;
  std::optional<std::string> destination;
};

json::Status json_read(json::Source& source, ExportRequest& request);

// What the print page fetches with pdf_export_job.
struct ExportJob {
  std::string markdown;
  std::string file_path;
  std::string workspace_path;
  Paper paper = Paper::a4;
};

// The reply of a successful export_pdf.
struct ExportResult {
  std::string path;
  std::uint32_t pages = 0;
};

// Compact JSON: {"markdown","filePath","workspacePath","paper"}.
std::string export_job_json(const ExportJob& job);
// Compact JSON: {"path","pages"}.
std::string export_result_json(const ExportResult& result);

}  // namespace lirn::files
