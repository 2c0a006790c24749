#include "common/boundary.h"

namespace zelengine {

namespace {
// One per thread: needs no lock.
thread_local std::string t_lastEntryFailure;
}  // namespace

void NoteEntryFailure(const char* entry, const char* what) noexcept {
    try {
        t_lastEntryFailure.assign(entry ? entry : "");
        t_lastEntryFailure.append(": ");
        t_lastEntryFailure.append(what ? what : "");
    } catch (...) {
        // Out of memory while recording: keep whatever fits.
    }
}

const std::string& LastEntryFailure() noexcept { return t_lastEntryFailure; }

}  // namespace zelengine
