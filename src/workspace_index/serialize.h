#pragma once

// Compact JSON forms of the index records (IPC replies and event payloads).

#include <string>
#include <vector>

#include "common/json/writer.h"
#include "workspace_index/links.h"
#include "workspace_index/search.h"
#include "workspace_index/status.h"

namespace lirn::workspace_index {

// {"workspace","generation","revision","state","documentCount"[,"degradedReason"]};
// degradedReason is left out when absent.
void serialize_index_status(const IndexStatus& status, json::Writer& writer);
std::string serialize_index_status(const IndexStatus& status);

// {"path","name","snippet"(or null),"matchedTerms","score"(null when not finite)}
void serialize_search_hit(const SearchHit& hit, json::Writer& writer);
std::string serialize_search_hits(const std::vector<SearchHit>& hits);

// {"sourceFile","sourceLine"}
void serialize_backlink(const Backlink& link, json::Writer& writer);
std::string serialize_backlinks(const std::vector<Backlink>& links);

}  // namespace lirn::workspace_index
