#include "platapi/types/names.h"

#include <algorithm>
#include <cctype>

namespace zelengine {

namespace {

// Edit distance in half steps: a change of letter case costs 1; any other
// edit (insertion, deletion, change, swap of two neighbours) costs 2.
size_t Distance(const std::string& a, const std::string& b) {
    const size_t w = b.size() + 1;
    std::vector<size_t> d((a.size() + 1) * w);
    auto at = [&](size_t i, size_t j) -> size_t& { return d[i * w + j]; };
    for (size_t j = 0; j <= b.size(); ++j) at(0, j) = j * 2;
    for (size_t i = 1; i <= a.size(); ++i) {
        at(i, 0) = i * 2;
        for (size_t j = 1; j <= b.size(); ++j) {
            unsigned char ca = static_cast<unsigned char>(a[i - 1]);
            unsigned char cb = static_cast<unsigned char>(b[j - 1]);
            size_t change = ca == cb ? 0 : (std::tolower(ca) == std::tolower(cb) ? 1 : 2);
            size_t best = std::min({at(i - 1, j) + 2, at(i, j - 1) + 2, at(i - 1, j - 1) + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) best = std::min(best, at(i - 2, j - 2) + 2);
            at(i, j) = best;
        }
    }
    return at(a.size(), b.size());
}
}  // namespace

std::string ClosestName(const std::string& word, const std::vector<std::string>& candidates) {
    if (word.empty() || word.size() > 64) return std::string();
    // Up to a third of the word may differ (at least one edit).
    size_t limit = std::max<size_t>(2, (word.size() * 2) / 3);
    size_t best = limit + 1;
    std::string found;
    for (const std::string& c : candidates) {
        if (c.size() > 64) continue;
        size_t d = Distance(word, c);
        if (d < best) {
            best = d;
            found = c;
        }
    }
    return found;
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
    std::string best = ClosestName(word, candidates);
    return best.empty() ? std::string() : "; did you mean '" + best + "'?";
}

}  // namespace zelengine
