/*
 * Converts a stream of bytes between a named ICU character set and UTF-8, through a UTF-16 pivot
 * buffer that keeps its contents between calls. Make opens both converters, assigns them as source
 * and target by direction, and ends with Reset, so the object is ready for its first Convert. Each
 * Convert adds the bytes it used to a running total. On a failure it subtracts the bytes from the
 * bad character onwards from that total to find the offset, and builds the message. A new stream
 * needs Reset first, as converter state and pivot contents would otherwise carry over.
 */
#include "orvrmgr/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utypes.h>

#include <cstdio>
#include <vector>

namespace zelengine {

struct Transcoder::State {
    UConverter* source = nullptr;  // the bytes given
    UConverter* target = nullptr;  // the bytes made
    std::vector<UChar> pivot = std::vector<UChar>(4096);
    // The units from pivotSource to pivotTarget were read from the source converter but not yet
    // written by the target one. They must survive until the next Convert, or characters are lost
    // between pieces.
    UChar* pivotSource = nullptr;
    UChar* pivotTarget = nullptr;
    bool reset = true;
    bool toUtf8 = true;
    // Either pointer is still null when Make returns early, before it has assigned the converters.
    ~State() {
        if (source) ucnv_close(source);
        if (target) ucnv_close(target);
    }
};

std::unique_ptr<Transcoder> Transcoder::Make(const std::string& charset, Direction direction, bool replace,
                                             std::string* error) {
    std::unique_ptr<Transcoder> t(new Transcoder());
    t->state_ = std::make_unique<State>();
    State& s = *t->state_;
    UErrorCode rc = U_ZERO_ERROR;
    UConverter* named = ucnv_open(charset.c_str(), &rc);
    if (U_FAILURE(rc) || !named) {
        if (named) ucnv_close(named);
        if (error) *error = "no character set is named '" + charset + "'";
        return nullptr;
    }
    rc = U_ZERO_ERROR;
    UConverter* utf8 = ucnv_open("UTF-8", &rc);
    if (U_FAILURE(rc)) {
        ucnv_close(named);
        if (error) *error = "the UTF-8 converter cannot be opened";
        return nullptr;
    }
    s.toUtf8 = direction == Direction::ToUtf8;
    // From here State owns both converters and closes them; the failure paths above have to close
    // `named` themselves.
    s.source = s.toUtf8 ? named : utf8;
    s.target = s.toUtf8 ? utf8 : named;
    rc = U_ZERO_ERROR;
    const char* icuName = ucnv_getName(named, &rc);
    t->name_ = U_SUCCESS(rc) && icuName ? icuName : charset;
    // Reading: a byte that does not convert stops (or becomes U+FFFD);
    // writing: a character the set lacks stops (or becomes "?"). Bad UTF-8
    // given to be written stops either way.
    rc = U_ZERO_ERROR;
    if (s.toUtf8) {
        // With `replace` nothing is set, since ICU's default callback already substitutes U+FFFD.
        if (!replace) ucnv_setToUCallBack(s.source, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &rc);
    } else {
        ucnv_setToUCallBack(s.source, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &rc);
        rc = U_ZERO_ERROR;
        if (replace) ucnv_setSubstChars(s.target, "?", 1, &rc);
        else ucnv_setFromUCallBack(s.target, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &rc);
    }
    t->Reset();
    return t;
}

// Defined here because unique_ptr can destroy State only where the type is complete.
Transcoder::~Transcoder() = default;

void Transcoder::Reset() {
    State& s = *state_;
    ucnv_reset(s.source);
    ucnv_reset(s.target);
    // Equal pointers mean an empty pivot.
    s.pivotSource = s.pivotTarget = s.pivot.data();
    s.reset = true;
    taken_ = 0;
    error_.clear();
}

bool Transcoder::Convert(const char* in, size_t inSize, size_t* consumed, char* out, size_t outSize,
                         size_t* produced, bool last) {
    State& s = *state_;
    static const char kNothing = 0;
    if (!in) in = &kNothing;  // ICU takes no null buffer, even an empty one
    const char* source = in;
    char* target = out;
    UErrorCode rc = U_ZERO_ERROR;
    ucnv_convertEx(s.target, s.source, &target, out + outSize, &source, in + inSize, s.pivot.data(), &s.pivotSource,
                   &s.pivotTarget, s.pivot.data() + s.pivot.size(), s.reset, last, &rc);
    s.reset = false;
    *consumed = static_cast<size_t>(source - in);
    *produced = static_cast<size_t>(target - out);
    // Added before the result is looked at, because the offset below is counted back from a total
    // that includes the bad bytes.
    taken_ += *consumed;
    // A full output buffer is a normal stop: the caller empties it and calls again with the input
    // not yet consumed.
    if (rc == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(rc)) return true;
    // The bytes that did not convert end where the source stopped.
    char bad[32];
    // Holds the capacity going in and the number of bytes found coming out.
    int8_t length = sizeof bad;
    UErrorCode ignored = U_ZERO_ERROR;
    uint64_t back = 0;  // bytes given after the bad character's first
    if (s.toUtf8 || rc != U_INVALID_CHAR_FOUND) {
        ucnv_getInvalidChars(s.source, bad, &length, &ignored);
        if (U_FAILURE(ignored)) length = 0;
        back = static_cast<uint64_t>(length);
    } else {
        // A character the target lacks: it and what the pivot holds after
        // it came from that many bytes of UTF-8.
        UChar lacking[32];
        int8_t count = 32;
        ucnv_getInvalidUChars(s.target, lacking, &count, &ignored);
        if (U_FAILURE(ignored)) count = 0;
        auto utf8Bytes = [](const UChar* p, const UChar* end) {
            uint64_t n = 0;
            // A surrogate counts 2, so a pair gives the 4 bytes it takes in UTF-8. If U+20AC is
            // lacking and "ab" waits in the pivot, back is 3 + 2 = 5; with 12 bytes taken the
            // offset is 7.
            for (; p < end; ++p) n += *p < 0x80 ? 1 : *p < 0x800 ? 2 : (*p >= 0xD800 && *p < 0xE000) ? 2 : 3;
            return n;
        };
        back = utf8Bytes(lacking, lacking + count) + utf8Bytes(s.pivotSource, s.pivotTarget);
        length = 0;
    }
    badOffset_ = taken_ >= back ? taken_ - back : 0;
    if (s.toUtf8) {
        std::string hex;
        for (int8_t k = 0; k < length; ++k) {
            // Room for a space, two hex digits and the terminating null.
            char two[4];
            std::snprintf(two, sizeof two, "%s%02X", k ? " " : "", static_cast<unsigned char>(bad[k]));
            hex += two;
        }
        error_ = (rc == U_TRUNCATED_CHAR_FOUND ? "the data ends inside a character" : "bytes " + hex +
                                                                                          " are no character") +
                 std::string(" of ") + name_;
    } else if (rc == U_INVALID_CHAR_FOUND || rc == U_UNSUPPORTED_ESCAPE_SEQUENCE) {
        error_ = "a character that " + name_ + " does not have";
    } else if (rc == U_TRUNCATED_CHAR_FOUND || rc == U_ILLEGAL_CHAR_FOUND) {
        error_ = rc == U_TRUNCATED_CHAR_FOUND ? "the data ends inside a UTF-8 character" : "bytes that are not UTF-8";
    } else {
        error_ = u_errorName(rc);
    }
    return false;
}

}  // namespace zelengine
