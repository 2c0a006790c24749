/*
 * Gathers the errors of a load, renders them as one text, and holds the latest text per thread.
 * Errors may arrive in any order of places, because sorting happens only while the text is built.
 */
#include "platapi/lang/diagnostics.h"

#include <algorithm>
#include <cctype>

namespace zelengine {

void Diagnostics::Error(SourcePos pos, std::string message) {
    if (Full()) {
        ++dropped_;
        return;
    }
    errors_.push_back(Diagnostic{pos, std::move(message)});
}

std::string Diagnostics::Text() const {
    std::vector<const Diagnostic*> sorted;
    sorted.reserve(errors_.size());
    for (const Diagnostic& d : errors_) sorted.push_back(&d);
    // Sorting pointers leaves errors_ as it was, and the stable sort keeps errors at one place in
    // the order they were reported.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Diagnostic* a, const Diagnostic* b) {
        if (a->pos.line != b->pos.line) return a->pos.line < b->pos.line;
        return a->pos.column < b->pos.column;
    });
    std::string text;
    for (const Diagnostic* d : sorted) {
        text += file_;
        if (d->pos.line > 0) {
            text += ':' + std::to_string(d->pos.line) + ':' + std::to_string(d->pos.column > 0 ? d->pos.column : 1);
        }
        text += ": ";
        text += d->message;
        text += '\n';
    }
    if (dropped_ > 0) {
        text += file_ + ": " + std::to_string(dropped_) + " more error" + (dropped_ == 1 ? "" : "s") +
                " not shown\n";
    }
    return text;
}

namespace {
// One per thread: needs no lock.
thread_local std::string t_lastLoadDiagnostics;

}  // namespace

void SetLastLoadDiagnostics(std::string text) { t_lastLoadDiagnostics = std::move(text); }

const std::string& LastLoadDiagnostics() { return t_lastLoadDiagnostics; }

}  // namespace zelengine
