#pragma once

#include <array>
#include <optional>
#include <string>

#include "common/json/enum_texts.h"
#include "common/json/source.h"

namespace lirn::desktop {

enum class Paper { a4, letter };

constexpr std::array<json::EnumText<Paper>, 2> json_enum_texts(Paper) {
  return {{{"a4", Paper::a4}, {"letter", Paper::letter}}};
}

// The export_pdf argument; read from an object or from an array of five in
// member order.
struct ExportRequest {
  std::string markdown;
  std::string file_path;
  std::string workspace_path;
  Paper paper = Paper::a4;
  std::optional<std::string> destination;
};

json::Status json_read(json::Source& source, ExportRequest& request);

}  // namespace lirn::desktop
