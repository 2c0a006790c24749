// gzip and zstd streams for the FILE adapter: a decoder that turns
// compressed bytes into data piece by piece, and an encoder that writes
// data as one gzip member or zstd frame at a time. Both keep to a fixed
// amount of memory whatever the size of the data.
#ifndef ZEL_ENGINE_ORVRMGR_COMPRESSION_H
#define ZEL_ENGINE_ORVRMGR_COMPRESSION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zelengine {

enum class Compression { None, Gzip, Zstd };

// "gzip", "zstd" or "none".
const char* CompressionName(Compression kind);
// The compression whose magic bytes start `data` (None for any other, and
// for fewer bytes than a magic needs).
Compression CompressionOfMagic(const unsigned char* data, size_t size);
// The compression a file name's extension asks for: ".gz" gzip, ".zst" zstd.
Compression CompressionOfName(const std::string& path);
// The longest magic CompressionOfMagic() looks at.
constexpr size_t kMagicBytes = 4;

class Decoder {
public:
    virtual ~Decoder() = default;
    static std::unique_ptr<Decoder> Make(Compression kind);

    // Decodes from `in` into `out`: how much of each was used. False when the
    // data is not valid (Error() says why; `*consumed` then points at the
    // bytes that were refused).
    virtual bool Decode(const char* in, size_t inSize, size_t* consumed, char* out, size_t outSize,
                        size_t* produced) = 0;
    // Whether the bytes decoded so far end a whole member or frame (so that
    // the end of the input here is a true end, not a cut).
    virtual bool Complete() const = 0;
    const std::string& Error() const { return error_; }

protected:
    std::string error_;
};

class Encoder {
public:
    // Takes bytes of the encoded form; returns 0 or an errno value.
    using Sink = std::function<int(const char* data, size_t size)>;
    virtual ~Encoder() = default;
    static std::unique_ptr<Encoder> Make(Compression kind);

    // One member (gzip) or frame (zstd): Begin, any number of Write, End.
    // Each returns 0 or the sink's errno value; a failed member is begun
    // again from its start.
    virtual void Begin() = 0;
    virtual int Write(const char* data, size_t size, const Sink& sink) = 0;
    virtual int End(const Sink& sink) = 0;
};

}  // namespace zelengine

#endif
