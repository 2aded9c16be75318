/*
 * Writes index status, search hits and backlinks as compact JSON. The overloads that take a writer
 * add one complete value at its current position, so they can be nested in a larger document, and
 * the string forms wrap them with a writer of their own.
 */
#include "workspace_index/serialize.h"

namespace lirn::workspace_index {
namespace {

// Hands the one writer to the callback for each item in order; the callback must write exactly one
// value per call to keep the array well formed. No items gives "[]".
template <typename T, typename Fn>
std::string compact_array(const std::vector<T>& items, Fn&& write_one) {
  json::Writer writer = json::Writer::compact();
  writer.begin_array();
  for (const auto& item : items) write_one(item, writer);
  writer.end_array();
  // The compact writer cannot fail.
  return std::move(writer).finish().value_or("[]");
}

}  // namespace

void serialize_index_status(const IndexStatus& status, json::Writer& w) {
  w.begin_object();
  w.key("workspace");
  w.string(status.workspace);
  w.key("generation");
  w.u64(status.generation);
  w.key("revision");
  w.u64(status.revision);
  w.key("state");
  w.string(index_state_name(status.state));
  w.key("documentCount");
  w.u64(status.documentCount);
  // An absent reason or progress leaves its key out altogether, so readers must test for the key
  // and not for null.
  if (status.degradedReason) {
    w.key("degradedReason");
    w.string(*status.degradedReason);
  }
  if (status.progress) {
    w.key("progress");
    w.begin_object();
    w.key("done");
    w.u64(status.progress->done);
    w.key("total");
    w.u64(status.progress->total);
    w.end_object();
  }
  w.end_object();
}

// Finishing consumes the writer, hence the move; "null" stands in should it report a failure.
std::string serialize_index_status(const IndexStatus& status) {
  json::Writer writer = json::Writer::compact();
  serialize_index_status(status, writer);
  return std::move(writer).finish().value_or("null");
}

void serialize_search_hit(const SearchHit& hit, json::Writer& w) {
  w.begin_object();
  w.key("path");
  w.string(hit.path);
  w.key("name");
  w.string(hit.name);
  w.key("snippet");
  // Unlike the optional status fields, the snippet key is present in every hit, with null when
  // there is no text to show.
  if (hit.snippet) {
    w.string(*hit.snippet);
  } else {
    w.null();
  }
  w.key("matchedTerms");
  w.begin_array();
  for (const auto& term : hit.matchedTerms) w.string(term);
  w.end_array();
  w.key("score");
  w.f64(hit.score);
  w.end_object();
}

std::string serialize_search_hits(const std::vector<SearchHit>& hits) {
  return compact_array(hits,
                       [](const SearchHit& h, json::Writer& w) { serialize_search_hit(h, w); });
}

void serialize_backlink(const Backlink& link, json::Writer& w) {
  w.begin_object();
  w.key("sourceFile");
  w.string(link.sourceFile);
  w.key("sourceLine");
  w.string(link.sourceLine);
  w.end_object();
}

std::string serialize_backlinks(const std::vector<Backlink>& links) {
  return compact_array(links, [](const Backlink& l, json::Writer& w) { serialize_backlink(l, w); });
}

}  // namespace lirn::workspace_index
