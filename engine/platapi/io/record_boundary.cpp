#include "platapi/io/record_boundary.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zelengine {

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr size_t kBomSize = sizeof(kBom) - 1;

}  // namespace

RecordBoundaryScan::RecordBoundaryScan(const Layout& layout) : kind_(layout.record) {
    csv_ = layout.split == FieldSplit::Csv;
    sep_ = layout.separator;
    quote_ = layout.quote;
    switch (layout.record) {
        case RecordKind::Lines: term_ = "\n"; break;
        case RecordKind::Delimited: term_ = layout.delimiter; break;
        case RecordKind::FixedLength: recordLength_ = layout.recordLength; break;
        case RecordKind::Whole: break;
    }
    if (kind_ == RecordKind::FixedLength) {
        csv_ = false;  // a quote cannot move where a record of a fixed length ends
        canCut_ = recordLength_ > 0;
    } else {
        canCut_ = !term_.empty();
    }
    // A layout the reader refuses is not cut either: the run reports it.
    if (csv_ && (sep_.empty() || sep_.find(quote_) != std::string::npos || term_.find(quote_) != std::string::npos))
        canCut_ = false;
    fastCsv_ = csv_ && sep_.size() == 1 && term_.size() == 1;
    bomCheck_ = csv_ && canCut_;
}

// The next quote in p[i, n) (n when none), remembered by input offset so that
// a long run without quotes is searched once, not once for each call.
size_t RecordBoundaryScan::NextQuote(const char* p, size_t n, size_t i) {
    const uint64_t base = scanned_, at = base + i, end = base + n;
    if (at < quoteFrom_ || at > quoteAt_) {
        quoteFrom_ = quoteAt_ = at;
        quoteFound_ = false;
    }
    if (quoteFound_ || quoteAt_ >= end) return size_t(std::min(quoteAt_, end) - base);
    size_t s = size_t(quoteAt_ - base);
    const void* q = std::memchr(p + s, quote_, n - s);
    quoteFound_ = q != nullptr;
    quoteAt_ = q ? base + size_t(static_cast<const char*>(q) - p) : end;
    return size_t(quoteAt_ - base);
}

// Single-byte separator and terminator: quotes are found with memchr and a
// quote's place at a field start is told by the byte before it.
size_t RecordBoundaryScan::ScanCsvFast(const char* p, size_t n, size_t& i, size_t from) {
    const char term = term_[0], sep = sep_[0], quote = quote_;
    while (i < n) {
        if (st_ == St::Quoted) {
            const void* q = std::memchr(p + i, quote, n - i);
            if (!q) {
                i = n;
                return npos;
            }
            i = size_t(static_cast<const char*>(q) - p) + 1;
            st_ = St::QuoteInQuoted;
            continue;
        }
        if (st_ == St::QuoteInQuoted) {
            if (p[i] == quote) {  // a doubled quote: still inside
                st_ = St::Quoted;
                ++i;
                continue;
            }
            st_ = St::Unquoted;  // closed; p[i] is no quote and is read below
        }
        // Outside quotes: every terminator before the next quote ends a record.
        size_t q = NextQuote(p, n, i);
        size_t s = std::max(i, from ? from - 1 : size_t(0));
        if (s < q) {
            const void* t = std::memchr(p + s, term, q - s);
            if (t) {
                i = size_t(static_cast<const char*>(t) - p) + 1;
                st_ = St::FieldStart;
                return i;
            }
        }
        if (q == n) {
            if (n > i) st_ = (p[n - 1] == sep || p[n - 1] == term) ? St::FieldStart : St::Unquoted;
            i = n;
            return npos;
        }
        bool fieldStart = q == i ? st_ == St::FieldStart : (p[q - 1] == sep || p[q - 1] == term);
        st_ = fieldStart ? St::Quoted : St::Unquoted;
        i = q + 1;
    }
    return npos;
}

// Any separator and terminator, byte by byte, as the record reader scans a
// record with quotes.
size_t RecordBoundaryScan::ScanCsvBytes(const char* p, size_t n, size_t& i, size_t from, bool last) {
    const char quote = quote_;
    auto matches = [&](size_t at, const std::string& s) {
        return n - at >= s.size() && std::memcmp(p + at, s.data(), s.size()) == 0;
    };
    while (i < n) {
        char c = p[i];
        if (st_ == St::Quoted) {
            const void* q = std::memchr(p + i, quote, n - i);
            if (!q) {
                i = n;
                return npos;
            }
            i = size_t(static_cast<const char*>(q) - p) + 1;
            st_ = St::QuoteInQuoted;
            continue;
        }
        if (st_ == St::QuoteInQuoted && c == quote) {
            st_ = St::Quoted;
            ++i;
            continue;
        }
        if (c == term_[0]) {
            if (!last && n - i < term_.size()) return npos;  // cannot tell yet: given again
            if (matches(i, term_)) {
                i += term_.size();
                st_ = St::FieldStart;
                if (i >= from) return i;
                continue;
            }
        }
        if (c == sep_[0]) {
            if (!last && n - i < sep_.size()) return npos;
            if (matches(i, sep_)) {
                st_ = St::FieldStart;
                i += sep_.size();
                continue;
            }
        }
        st_ = (st_ == St::FieldStart && c == quote) ? St::Quoted : St::Unquoted;
        ++i;
    }
    return npos;
}

// No quotes: records end at the terminator wherever it is.
size_t RecordBoundaryScan::ScanPlain(const char* p, size_t n, size_t& i, size_t from, bool last) {
    if (term_.size() == 1) {
        size_t s = std::max(i, from ? from - 1 : size_t(0));
        if (s < n) {
            const void* t = std::memchr(p + s, term_[0], n - s);
            if (t) {
                i = size_t(static_cast<const char*>(t) - p) + 1;
                return i;
            }
        }
        i = n;
        return npos;
    }
    // A longer terminator is found from the record start on, as the reader
    // finds it, so that one that overlaps itself ends records where it does.
    std::string_view v(p, n);
    for (;;) {
        size_t t = v.find(term_, i);
        if (t == npos) break;
        i = t + term_.size();
        if (i >= from) return i;
    }
    size_t keep = last ? 0 : term_.size() - 1;
    i = n > keep ? std::max(i, n - keep) : i;
    return npos;
}

uint64_t RecordBoundaryScan::Find(const char* data, size_t size, uint64_t target, bool last) {
    if (!canCut_) {
        scanned_ += size;
        return kNotFound;
    }
    if (kind_ == RecordKind::FixedLength) {
        uint64_t next = (scanned_ / recordLength_ + 1) * recordLength_;
        if (target > next) next = (target + recordLength_ - 1) / recordLength_ * recordLength_;
        if (next <= scanned_ + size) {
            scanned_ = next;
            return next;
        }
        scanned_ += size;
        return kNotFound;
    }
    size_t i = 0;
    if (bomCheck_ && scanned_ == 0) {
        size_t k = std::min(size, kBomSize);
        if (std::memcmp(data, kBom, k) == 0) {
            if (k < kBomSize && !last) return kNotFound;  // too few bytes to tell
            if (k == kBomSize) i = kBomSize;
        }
    }
    bomCheck_ = false;
    size_t from = target > scanned_ ? size_t(target - scanned_) : 0;
    size_t end = fastCsv_ ? ScanCsvFast(data, size, i, from)
                 : csv_   ? ScanCsvBytes(data, size, i, from, last)
                          : ScanPlain(data, size, i, from, last);
    scanned_ += end == npos ? i : end;
    return end == npos ? kNotFound : scanned_;
}

std::vector<uint64_t> CutAtRecords(const Layout& layout, const char* data, size_t size, uint64_t pieceBytes) {
    std::vector<uint64_t> cuts;
    RecordBoundaryScan scan(layout);
    if (!scan.CanCut()) return cuts;
    if (pieceBytes == 0) pieceBytes = 1;
    uint64_t last = 0;
    while (scan.Scanned() < size) {
        uint64_t at = last + pieceBytes;
        if (at >= size) break;
        uint64_t off = scan.Scanned();
        uint64_t found = scan.Find(data + off, size - size_t(off), at, true);
        if (found == RecordBoundaryScan::kNotFound || found >= size) break;
        cuts.push_back(found);
        last = found;
    }
    return cuts;
}

}  // namespace zelengine
