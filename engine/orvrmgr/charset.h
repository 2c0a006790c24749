// Character sets for the FILE adapter: bytes of any ICU character set
// (Latin-1, Windows-1252, UTF-16 with its byte-order mark, ...) converted to
// UTF-8 as they are read, and UTF-8 converted to them as they are written,
// piece by piece (a character may straddle pieces).
#ifndef ZEL_ENGINE_ORVRMGR_CHARSET_H
#define ZEL_ENGINE_ORVRMGR_CHARSET_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zelengine {

class Transcoder {
public:
    enum class Direction { ToUtf8, FromUtf8 };
    // Null with `error` when ICU knows no character set of that name.
    // `replace`: a character that does not convert becomes U+FFFD (reading)
    // or "?" (writing) instead of stopping the conversion.
    static std::unique_ptr<Transcoder> Make(const std::string& charset, Direction direction, bool replace,
                                            std::string* error);
    ~Transcoder();
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;

    // Converts from `in` into `out`: how much of each was used. `last`: no
    // more input follows (an incomplete character at the end is then an
    // error). False when a character does not convert: BadOffset() is its
    // offset among all the bytes given since the start (or Reset), Error()
    // says what it is.
    bool Convert(const char* in, size_t inSize, size_t* consumed, char* out, size_t outSize, size_t* produced,
                 bool last);
    // Back to the start: a new stream of bytes.
    void Reset();
    uint64_t BadOffset() const { return badOffset_; }
    const std::string& Error() const { return error_; }
    const std::string& Name() const { return name_; }

private:
    Transcoder() = default;
    struct State;
    std::unique_ptr<State> state_;
    std::string name_;
    uint64_t taken_ = 0;  // input bytes used since the start
    uint64_t badOffset_ = 0;
    std::string error_;
};

}  // namespace zelengine

#endif
