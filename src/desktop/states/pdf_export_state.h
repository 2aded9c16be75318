#pragma once

// The running PDF exports; the export pipeline in src/files owns the table.
#include "files/pdf_export_state.h"

namespace lirn::desktop {

using files::PdfExportState;

}  // namespace lirn::desktop
