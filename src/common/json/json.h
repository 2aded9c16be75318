#pragma once

// Everything a record's reader and writer needs: the writer and its field
// layer, the two sources and the record-reading framework (see record.h for a
// worked example).
#include "common/json/enum_texts.h"
#include "common/json/error.h"
#include "common/json/field.h"
#include "common/json/record.h"
#include "common/json/source.h"
#include "common/json/text_source.h"
#include "common/json/tree_source.h"
#include "common/json/value.h"
#include "common/json/writer.h"
