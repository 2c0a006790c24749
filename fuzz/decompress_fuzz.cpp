// The FILE adapter's gzip and zstd decoders on arbitrary bytes: the first
// byte chooses the decoder and the size of the pieces the input comes in,
// as reads of a file or a pipe would cut it. Nothing may crash, hang or
// read or write out of bounds; output is bounded (a bomb stops early).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "orvrmgr/compression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelengine;
    if (size < 1) return 0;
    const Compression kind = (data[0] & 1) ? Compression::Zstd : Compression::Gzip;
    const size_t piece = 1 + (data[0] >> 1) * 61;  // 1 to 7748 bytes a read
    const size_t outSize = 1 + (data[0] >> 3) * 97;
    const char* in = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1;
    auto decoder = Decoder::Make(kind);
    std::vector<char> out(outSize);
    size_t total = 0;
    while (total < (size_t(64) << 20)) {
        size_t give = left < piece ? left : piece;
        size_t used = 0, made = 0;
        if (!decoder->Decode(in, give, &used, out.data(), out.size(), &made)) break;
        if (used > give || made > out.size()) __builtin_trap();
        in += used;
        left -= used;
        total += made;
        if (used == 0 && made == 0) break;  // no progress: the input ended or was refused
    }
    (void)decoder->Complete();
    return 0;
}
