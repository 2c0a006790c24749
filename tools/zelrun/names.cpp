#include "names.h"

#include <algorithm>
#include <cctype>

namespace {

// tolower is undefined for negative values other than EOF, so the character goes through unsigned
// char first.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edit distance over lower-cased characters: an insertion, a deletion, a
// change or a swap of two neighbours ("Salse" for "Sales") is one edit.
// Rows i-2, i-1 and i of the table, one at a time.
size_t Distance(const std::string& a, const std::string& b) {
    std::vector<size_t> before(b.size() + 1), above(b.size() + 1), row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        before.swap(above);
        above.swap(row);
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t change = above[j - 1] + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above[j] + 1, row[j - 1] + 1, change});
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
    }
    return row[b.size()];
}

}  // namespace

bool ZelrunSameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string ZelrunClosestName(const std::string& name, const std::vector<std::string>& candidates) {
    std::string best;
    size_t bestDistance = 0;
    for (const std::string& c : candidates) {
        size_t d = Distance(name, c);
        // The strict comparison keeps the earlier candidate on a tie.
        if (best.empty() || d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    // Up to a third of the name may differ (at least one edit): further off,
    // a suggestion would only be noise.
    size_t limit = std::max<size_t>(1, std::max(name.size(), best.size()) / 3);
    // Example: 'TraceSwich' is one edit from 'TraceSwitch' and the limit is 11 / 3 = 3, so it is
    // offered.
    return !best.empty() && bestDistance <= limit ? best : std::string();
}

std::string ZelrunDidYouMean(const std::string& name, const std::vector<std::string>& candidates) {
    std::string best = ZelrunClosestName(name, candidates);
    return best.empty() ? std::string() : "; did you mean '" + best + "'?";
}
