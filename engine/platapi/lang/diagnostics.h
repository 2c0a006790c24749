// Diagnostics of a map load: "file:line:column: message" lines, gathered for
// one load and kept as the calling thread's last load diagnostics.
#ifndef ZEL_ENGINE_PLATAPI_DIAGNOSTICS_H
#define ZEL_ENGINE_PLATAPI_DIAGNOSTICS_H

#include <string>
#include <vector>

#include "platapi/types/names.h"  // ClosestName, DidYouMean

namespace zelengine {

// A place in a map file: 1-based line and column (in characters).
struct SourcePos {
    int line = 0;
    int column = 0;
};

struct Diagnostic {
    SourcePos pos;
    std::string message;
};

// The diagnostics of one load. Errors stop the load; every error found is
// kept (up to a limit), so one load reports them all.
class Diagnostics {
public:
    static constexpr size_t kMaxErrors = 100;

    explicit Diagnostics(std::string file = "map") : file_(std::move(file)) {}

    void Error(SourcePos pos, std::string message);
    bool HasErrors() const { return !errors_.empty(); }
    size_t Count() const { return errors_.size(); }
    // True once kMaxErrors were kept: further errors are counted, not kept.
    bool Full() const { return errors_.size() >= kMaxErrors; }
    const std::vector<Diagnostic>& Errors() const { return errors_; }
    const std::string& File() const { return file_; }

    // One line per error, in the order of their places in the file, with a
    // last line counting the errors left out when there were too many.
    std::string Text() const;

private:
    std::string file_;
    std::vector<Diagnostic> errors_;
    size_t dropped_ = 0;
};

// The calling thread's last load diagnostics: the text of the latest failed
// load on this thread, empty after a successful one.
void SetLastLoadDiagnostics(std::string text);
const std::string& LastLoadDiagnostics();

}  // namespace zelengine

#endif
