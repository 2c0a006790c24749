/*
 * Turns the text of a part choice into a PartSpec, hashes field values byte by byte, and fills
 * part labels into text. ParsePart checks K/N or merge/N and reports bad input through its error
 * string; Label gives the text that can be passed to SubstitutePart. PartHash carries a running
 * state, so the order of Add and AddNull calls changes the result.
 */
#include "platapi/io/partition.h"

#include <cctype>

namespace zelengine {

std::string PartSpec::Label() const { return Partitioned() ? std::to_string(index) : std::string(kWholePartLabel); }

namespace {
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Writes `out` only on success. The limit of 9 digits keeps the value at 999999999 or less, so it
// cannot overflow 32 bits; signs and inner blanks are refused.
bool Number(std::string_view s, uint32_t& out) {
    s = Trim(s);
    if (s.empty() || s.size() > 9) return false;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    out = v;
    return true;
}
}  // namespace

bool ParsePart(std::string_view text, PartSpec& part, std::string& error) {
    // The reset comes first, so empty text succeeds with the defaults and a failure leaves them
    // too.
    part = PartSpec();
    text = Trim(text);
    if (text.empty()) return true;
    size_t slash = text.find('/');
    uint32_t k = 0, n = 0;
    // Tested before K/N, because "merge" would fail there as a number. Blanks around the slash are
    // accepted.
    if (slash != std::string_view::npos && Trim(text.substr(0, slash)) == "merge") {
        if (!Number(text.substr(slash + 1), n) || n == 0 || n > kMaxParts) {
            error = "part '" + std::string(text) + "': merge/N takes the number of parts, 1 to " +
                    std::to_string(kMaxParts);
            return false;
        }
        part.count = n;
        part.merge = true;
        return true;
    }
    if (slash == std::string_view::npos || !Number(text.substr(0, slash), k) || !Number(text.substr(slash + 1), n)) {
        error = "part '" + std::string(text) + "' is not K/N (part K of N, counted from 0: 0/4 to 3/4) or merge/N";
        return false;
    }
    if (n == 0 || n > kMaxParts) {
        error = "part '" + std::string(text) + "': the number of parts is 1 to " + std::to_string(kMaxParts);
        return false;
    }
    // `n` is known to be nonzero here, so `n - 1` in the message cannot wrap.
    if (k >= n) {
        error = "part '" + std::string(text) + "': parts are counted from 0, so K is 0 to " + std::to_string(n - 1);
        return false;
    }
    part.index = k;
    part.count = n;
    return true;
}

void PartHash::Byte(unsigned char b) {
    hash_ ^= b;
    hash_ *= 1099511628211ull;
}

void PartHash::Add(std::string_view text) {
    Byte(1);  // a field starts (so that "ab","c" and "a","bc" differ)
    for (char c : text) Byte(static_cast<unsigned char>(c));
    Byte(0);
}

// A null adds 2 alone while empty text adds 1 then 0, so the two feed different bytes.
void PartHash::AddNull() { Byte(2); }

namespace {
// `key` must not be empty, since the scan advances by its length. Inserted text is not searched
// again.
std::string ReplaceAll(const std::string& text, const std::string& key, const std::string& with) {
    std::string out;
    size_t at = 0;
    for (;;) {
        size_t p = text.find(key, at);
        if (p == std::string::npos) break;
        out.append(text, at, p - at);
        out += with;
        at = p + key.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}
}  // namespace

std::string SubstitutePart(const std::string& text, const std::string& label, const std::string& countLabel) {
    std::string out = ReplaceAll(text, kPartPlaceholder, label);
    // An empty `countLabel` leaves the count placeholder as it stands.
    return countLabel.empty() ? out : ReplaceAll(out, kPartsPlaceholder, countLabel);
}

}  // namespace zelengine
