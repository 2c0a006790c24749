// The engines' own boundary: no exception leaves an engine entry point.
//
// Every exported entry point of an engine library runs its body through
// EntryCall, which returns the body's result, or the given failure result
// when the body throws. The exception's text is kept as the calling thread's
// last boundary failure, so that a caller in the same library can report it.
#ifndef ZEL_ENGINE_COMMON_BOUNDARY_H
#define ZEL_ENGINE_COMMON_BOUNDARY_H

#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

// Declares an entry point: C linkage, visible outside the library.
#define ZEL_ENGINE_ENTRY extern "C" __attribute__((visibility("default")))

namespace zelengine {

// Records "<entry>: <what>" as the calling thread's last boundary failure.
void NoteEntryFailure(const char* entry, const char* what) noexcept;
// The calling thread's last boundary failure; empty when there was none. It
// is kept until the next failure (touching thread-local storage only then,
// so that a call that fails nothing needs no memory for it).
const std::string& LastEntryFailure() noexcept;

// Runs `body` (returning R) and turns every exception into `failure`.
template <class R, class F>
R EntryCall(const char* entry, R failure, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (const std::bad_alloc&) {
        NoteEntryFailure(entry, "out of memory");
    } catch (const std::exception& e) {
        NoteEntryFailure(entry, e.what());
    } catch (...) {
        NoteEntryFailure(entry, "unknown exception");
    }
    return failure;
}

// The same, telling in `caught` whether the body threw: the last boundary
// failure may be an earlier call's.
template <class R, class F>
R EntryCallCaught(const char* entry, R failure, bool& caught, F&& body) noexcept {
    caught = true;
    R result = EntryCall(entry, failure, [&]() -> R {
        R r = std::forward<F>(body)();
        caught = false;
        return r;
    });
    return result;
}

// The same for a body without a result.
template <class F>
void EntryCallVoid(const char* entry, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (const std::bad_alloc&) {
        NoteEntryFailure(entry, "out of memory");
    } catch (const std::exception& e) {
        NoteEntryFailure(entry, e.what());
    } catch (...) {
        NoteEntryFailure(entry, "unknown exception");
    }
}

}  // namespace zelengine

#endif
