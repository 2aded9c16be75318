#pragma once

// The export_pdf argument; the record belongs to the export pipeline.
#include "files/pdf_export_records.h"

namespace lirn::desktop {

using files::ExportRequest;
using files::Paper;

}  // namespace lirn::desktop
