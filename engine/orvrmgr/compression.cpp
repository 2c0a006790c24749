/*
 * Wraps zlib and zstd streams in one decoder and one encoder interface, and picks the format from
 * leading bytes or from a file name. A decoder keeps its stream state between Decode calls, so
 * input and output may be cut at any point, and members or frames that follow one another decode
 * as one run of data. An encoder works in the order Begin, Write, End and passes its output to the
 * sink through a fixed buffer, stopping at the first nonzero value the sink returns. Begin drops
 * whatever an unfinished member or frame left behind.
 */
#include "orvrmgr/compression.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace zelengine {

const char* CompressionName(Compression kind) {
    switch (kind) {
        case Compression::Gzip: return "gzip";
        case Compression::Zstd: return "zstd";
        case Compression::None: break;
    }
    return "none";
}

Compression CompressionOfMagic(const unsigned char* data, size_t size) {
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) return Compression::Gzip;
    if (size >= 4 && data[0] == 0x28 && data[1] == 0xb5 && data[2] == 0x2f && data[3] == 0xfd)
        return Compression::Zstd;
    return Compression::None;
}

Compression CompressionOfName(const std::string& path) {
    auto endsWith = [&](const char* suffix) {
        size_t n = std::strlen(suffix);
        // The comparison is strict and case-sensitive: "a.gz" matches (4 > 3), while a path that
        // is just ".gz" or ends in ".GZ" does not.
        return path.size() > n && path.compare(path.size() - n, n, suffix) == 0;
    };
    if (endsWith(".gz")) return Compression::Gzip;
    if (endsWith(".zst")) return Compression::Zstd;
    return Compression::None;
}

namespace {

// Encoded bytes are handed to the sink this many at a time.
constexpr size_t kChunk = 256u << 10;

class GzipDecoder final : public Decoder {
public:
    GzipDecoder() {
        std::memset(&z_, 0, sizeof z_);
        // Adding 16 to the window bits makes zlib expect a gzip header and trailer; MAX_WBITS
        // accepts every window size.
        if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~GzipDecoder() override { inflateEnd(&z_); }

    bool Decode(const char* in, size_t inSize, size_t* consumed, char* out, size_t outSize,
                size_t* produced) override {
        *consumed = 0;
        *produced = 0;
        while (*produced < outSize) {
            // The reset waits until more input is there. Input that stops exactly at a member's
            // end therefore leaves complete_ set, while one further byte begins a new member that
            // must end in its turn.
            if (complete_) {
                if (*consumed == inSize) break;  // another member may follow
                inflateReset(&z_);
                complete_ = false;
                started_ = true;
            }
            // zlib counts in uInt, so larger buffers are handed over in parts and the loop goes
            // round for the rest.
            uInt inChunk = static_cast<uInt>(std::min<size_t>(inSize - *consumed, UINT32_MAX));
            uInt outChunk = static_cast<uInt>(std::min<size_t>(outSize - *produced, UINT32_MAX));
            z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in + *consumed));
            z_.avail_in = inChunk;
            z_.next_out = reinterpret_cast<Bytef*>(out + *produced);
            z_.avail_out = outChunk;
            int rc = inflate(&z_, Z_NO_FLUSH);
            size_t used = inChunk - z_.avail_in, made = outChunk - z_.avail_out;
            *consumed += used;
            *produced += made;
            if (used) started_ = true;
            if (rc == Z_STREAM_END) {
                complete_ = true;
                continue;
            }
            // Z_BUF_ERROR only says that no progress was possible, for example with all input used
            // and room left in the output. The stream stays usable and the next call carries on.
            if (rc == Z_BUF_ERROR || (rc == Z_OK && used == 0 && made == 0)) break;  // needs more input
            if (rc != Z_OK) {
                error_ = z_.msg ? z_.msg : rc == Z_MEM_ERROR ? "out of memory" : "invalid data";
                return false;
            }
        }
        return true;
    }

    // Empty input counts as complete, since no member was begun that could be cut short.
    bool Complete() const override { return complete_ || !started_; }

private:
    z_stream z_;
    bool started_ = false;   // a member has begun
    bool complete_ = false;  // the last member ended
};

class ZstdDecoder final : public Decoder {
public:
    ZstdDecoder() : d_(ZSTD_createDStream()) {
        if (!d_) throw std::bad_alloc();
    }
    ~ZstdDecoder() override { ZSTD_freeDStream(d_); }

    bool Decode(const char* in, size_t inSize, size_t* consumed, char* out, size_t outSize,
                size_t* produced) override {
        ZSTD_inBuffer input = {in, inSize, 0};
        ZSTD_outBuffer output = {out, outSize, 0};
        // Goes on after the input is used up, because the decoder may still hold data that did not
        // fit earlier. It ends when the output is full, or when the input is spent and a pass
        // produced nothing.
        for (;;) {
            size_t before = input.pos, made = output.pos;
            // Returns 0 once a frame is fully decoded and flushed; the next call with input starts
            // the following frame without a reset.
            size_t rc = ZSTD_decompressStream(d_, &output, &input);
            if (ZSTD_isError(rc)) {
                error_ = ZSTD_getErrorName(rc);
                *consumed = input.pos;
                *produced = output.pos;
                return false;
            }
            if (input.pos > before) started_ = true;
            // A call that moves nothing (after a frame's end) tells nothing.
            if (rc == 0) pending_ = false;
            else if (input.pos > before || output.pos > made) pending_ = true;
            if (output.pos == outSize) break;
            if (input.pos == inSize && output.pos == made) break;
        }
        *consumed = input.pos;
        *produced = output.pos;
        return true;
    }

    bool Complete() const override { return !started_ || !pending_; }

private:
    ZSTD_DStream* d_;
    bool started_ = false;
    bool pending_ = false;  // the frame being decoded has not ended
};

class GzipEncoder final : public Encoder {
public:
    GzipEncoder() : buffer_(kChunk) {
        std::memset(&z_, 0, sizeof z_);
        if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~GzipEncoder() override { deflateEnd(&z_); }

    // Keeps the allocated memory and the settings, and discards any half-written member.
    void Begin() override { deflateReset(&z_); }
    int Write(const char* data, size_t size, const Sink& sink) override {
        while (size) {
            // avail_in is a uInt, so a large size is split: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
            uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
            z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
            z_.avail_in = chunk;
            if (int e = Run(Z_NO_FLUSH, sink)) return e;
            data += chunk;
            size -= chunk;
        }
        return 0;
    }
    int End(const Sink& sink) override {
        z_.next_in = nullptr;
        z_.avail_in = 0;
        // Z_FINISH writes out what deflate still holds, then the gzip trailer.
        return Run(Z_FINISH, sink);
    }

private:
    // Calls deflate until it has no more to give for this flush mode, emptying the buffer into the
    // sink after each pass. A sink error returns at once and leaves the member unfinished, so
    // Begin has to come before any further Write.
    int Run(int flush, const Sink& sink) {
        for (;;) {
            z_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
            z_.avail_out = static_cast<uInt>(buffer_.size());
            int rc = deflate(&z_, flush);
            size_t made = buffer_.size() - z_.avail_out;
            if (made)
                if (int e = sink(buffer_.data(), made)) return e;
            if (rc == Z_STREAM_END) return 0;
            // Z_BUF_ERROR is tolerated because a pass that exactly filled the buffer is followed
            // by another, which may find nothing left to do.
            if (rc != Z_OK && rc != Z_BUF_ERROR) return EIO;
            // Space left in the buffer shows that deflate has no output waiting. With Z_FINISH
            // only Z_STREAM_END ends the loop.
            if (flush == Z_NO_FLUSH && z_.avail_in == 0 && z_.avail_out != 0) return 0;
        }
    }

    z_stream z_;
    std::vector<char> buffer_;
};

class ZstdEncoder final : public Encoder {
public:
    ZstdEncoder() : c_(ZSTD_createCCtx()), buffer_(kChunk) {
        if (!c_) throw std::bad_alloc();
        // Adds a checksum of the content to each frame, which lets a decoder notice damaged data.
        ZSTD_CCtx_setParameter(c_, ZSTD_c_checksumFlag, 1);
    }
    ~ZstdEncoder() override { ZSTD_freeCCtx(c_); }

    // Resets the session only, so the checksum setting from the constructor holds for later frames
    // too.
    void Begin() override { ZSTD_CCtx_reset(c_, ZSTD_reset_session_only); }
    int Write(const char* data, size_t size, const Sink& sink) override {
        ZSTD_inBuffer input = {data, size, 0};
        // Run may return with input left over, so it is called until all of it is taken.
        while (input.pos < input.size)
            if (int e = Run(&input, ZSTD_e_continue, sink)) return e;
        return 0;
    }
    int End(const Sink& sink) override {
        ZSTD_inBuffer input = {nullptr, 0, 0};
        return Run(&input, ZSTD_e_end, sink);
    }

private:
    int Run(ZSTD_inBuffer* input, ZSTD_EndDirective mode, const Sink& sink) {
        for (;;) {
            ZSTD_outBuffer output = {buffer_.data(), buffer_.size(), 0};
            size_t rc = ZSTD_compressStream2(c_, &output, input, mode);
            if (ZSTD_isError(rc)) return EIO;
            if (output.pos)
                if (int e = sink(buffer_.data(), output.pos)) return e;
            // The condition reads as `end ? rc == 0 : (all input taken || no output made)`. When
            // ending, rc is what remains to be flushed, so only 0 means the frame is whole. When
            // continuing, data may stay inside the context until a later call or End brings it
            // out.
            if (mode == ZSTD_e_end ? rc == 0 : input->pos == input->size || output.pos == 0) return 0;
        }
    }

    ZSTD_CCtx* c_;
    std::vector<char> buffer_;
};

}  // namespace

// Null for None means there is nothing to decode, so callers must test the pointer and use the
// bytes as they are.
std::unique_ptr<Decoder> Decoder::Make(Compression kind) {
    switch (kind) {
        case Compression::Gzip: return std::make_unique<GzipDecoder>();
        case Compression::Zstd: return std::make_unique<ZstdDecoder>();
        case Compression::None: break;
    }
    return nullptr;
}

// Null for None, as with Decoder::Make: the caller then writes its data directly.
std::unique_ptr<Encoder> Encoder::Make(Compression kind) {
    switch (kind) {
        case Compression::Gzip: return std::make_unique<GzipEncoder>();
        case Compression::Zstd: return std::make_unique<ZstdEncoder>();
        case Compression::None: break;
    }
    return nullptr;
}

}  // namespace zelengine
