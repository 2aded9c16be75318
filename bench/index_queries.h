#pragma once

// The index benchmark's query classes, drawn from the generator's vocabulary
// (rank order): at least `per_class` distinct queries each, the same for
// every run on the same workspace, so two builds and the page's bench (which
// reads them as JSON) time the same searches.

#include <cstddef>
#include <string>
#include <vector>

namespace lirn::bench {

struct QueryClass {
  std::string label;
  std::vector<std::string> queries;
};

std::vector<QueryClass> make_query_classes(const std::vector<std::string>& vocabulary,
                                           std::size_t per_class);

// {"classes":[{"label":...,"queries":[...]}, ...]}
std::string query_classes_json(const std::vector<QueryClass>& classes);

}  // namespace lirn::bench
