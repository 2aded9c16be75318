// Writes a synthetic workspace of Markdown notes for the index benchmark:
// Zipf-distributed words, a share of numbers and code, wiki links between
// notes, a few notes of several MiB, nested folders.
//
//   lirn-bench-genws <dir> <notes> [vocabulary] [seed]
//
// Also writes <dir>/.bench-vocab (hidden, so never indexed): the vocabulary
// by rank, one word a line, for the benchmark's queries.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <dir> <notes> [vocabulary] [seed]\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  const long notes = std::atol(argv[2]);
  const long vocabulary = argc > 3 ? std::atol(argv[3]) : 50000;
  std::mt19937_64 rng(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 42);

  // Words of 2 to 14 letters; shorter words get the better ranks, as in text.
  std::vector<std::string> words;
  words.reserve(vocabulary);
  const char* letters = "etaoinshrdlcumwfgypbvkjxqz";
  std::uniform_real_distribution<double> unit(0, 1);
  for (long i = 0; i < vocabulary; ++i) {
    int len = 2 + static_cast<int>(std::min(12.0, std::log2(2.0 + i) * 0.8 + unit(rng) * 4));
    std::string w;
    for (int j = 0; j < len; ++j) w += letters[static_cast<int>(std::pow(unit(rng), 1.6) * 26)];
    words.push_back(std::move(w));
  }
  // Zipf(s=1) by inverse transform over a cumulative table.
  std::vector<double> cumulative(vocabulary);
  double sum = 0;
  for (long i = 0; i < vocabulary; ++i) cumulative[i] = (sum += 1.0 / (i + 1));
  auto zipf_word = [&]() -> const std::string& {
    double x = unit(rng) * sum;
    auto it = std::lower_bound(cumulative.begin(), cumulative.end(), x);
    return words[std::min<long>(it - cumulative.begin(), vocabulary - 1)];
  };

  fs::create_directories(root);
  {
    std::ofstream vocab(root / ".bench-vocab");
    for (const auto& w : words) vocab << w << '\n';
  }
  std::vector<std::string> titles;
  titles.reserve(notes);
  for (long i = 0; i < notes; ++i) titles.push_back(zipf_word() + "-" + std::to_string(i));

  std::geometric_distribution<int> paragraph_words(1.0 / 60);
  const long large_notes = std::max(1L, notes / 5000);
  for (long i = 0; i < notes; ++i) {
    const fs::path dir =
        root / ("area" + std::to_string(i % 20)) / ("topic" + std::to_string(i % 7));
    fs::create_directories(dir);
    std::string body = "# " + titles[i] + "\n\n";
    const bool large = i < large_notes;
    const std::size_t target = large
                                   ? (3u << 20) + static_cast<std::size_t>(i) * 4096
                                   : 200 + static_cast<std::size_t>(std::pow(unit(rng), 3) * 12000);
    while (body.size() < target) {
      double kind = unit(rng);
      if (kind < 0.08) {
        body += "```js\nconst v" + std::to_string(rng() % 1000) + " = fn_" + zipf_word() + "(" +
                std::to_string(rng() % 100000) + ");\n```\n\n";
        continue;
      }
      int n = 5 + paragraph_words(rng);
      for (int k = 0; k < n; ++k) {
        double r = unit(rng);
        if (r < 0.05) {
          body += std::to_string(rng() % (r < 0.02 ? 3000 : 1000000));
        } else if (r < 0.07) {
          body += "[[" + titles[rng() % notes] + "]]";
        } else {
          body += zipf_word();
        }
        body += (k + 1 == n) ? ".\n\n" : " ";
      }
    }
    std::ofstream(dir / (titles[i] + ".md")) << body;
  }
  std::printf("wrote %ld notes (%ld large) under %s\n", notes, large_notes, root.c_str());
  return 0;
}
