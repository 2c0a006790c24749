// The HEX and BASE64 encoders of the adapter library, through libzel's
// encoder functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zel.h"

namespace {

// Runs `encoder` on `input`: the status, and the output when it is 0.
struct Result {
    int status;
    // Stays empty when the status is not 0, so failing cases are judged by `status`.
    std::string output;
};

// Works both ways despite its name: `direction` chooses encoding or decoding. The pointers and the
// size travel as intptr_t, the out-pointers included.
Result Encode(const char* encoder, const std::string& input, int direction) {
    void* out = nullptr;
    // A start value that is plainly not a result, so a call that failed to store the size would
    // not pass for one with empty output.
    size_t size = 12345;
    int rc = zelEncoderExecute(encoder, reinterpret_cast<intptr_t>(input.data()), static_cast<intptr_t>(input.size()),
                               reinterpret_cast<intptr_t>(&out), reinterpret_cast<intptr_t>(&size), direction);
    Result r{rc, ""};
    if (rc == 0) {
        EXPECT_NE(nullptr, out);
        // Copies by size, not up to a NUL, because decoded data may hold zero bytes. The copy must
        // come before the buffer is freed.
        r.output.assign(static_cast<const char*>(out), size);
        EXPECT_EQ('\0', static_cast<const char*>(out)[size]) << "the output ends with a NUL";
        EXPECT_EQ(0, zelEncoderFreeData(encoder, out));
    }
    return r;
}

std::string ErrorText(const char* encoder, int code) {
    char buffer[200];
    unsigned length = sizeof buffer;
    EXPECT_EQ(0, zelEncoderErrorLookup(encoder, code, buffer, &length));
    return buffer;
}

// Holds each byte value once, from 0 to 255, the zero byte included.
std::string AllBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

TEST(Encoders, HexBothWays) {
    EXPECT_EQ("", Encode("HEX", "", ZEL_ENCODE).output);
    // The length 4 is needed: the data begins with a zero byte, at which a plain C string would
    // end. The three spellings of the name show that its case does not matter.
    EXPECT_EQ("00FF10AB", Encode("hex", std::string("\x00\xff\x10\xab", 4), ZEL_ENCODE).output);
    EXPECT_EQ(std::string("\x00\xff\x10\xab", 4), Encode("Hex", "00ff10AB", ZEL_DECODE).output);
    const std::string all = AllBytes();
    Result encoded = Encode("HEX", all, ZEL_ENCODE);
    // Two digits for each of the 256 bytes.
    EXPECT_EQ(512u, encoded.output.size());
    EXPECT_EQ(all, Encode("HEX", encoded.output, ZEL_DECODE).output);
    // Three digits fail on the length; "0G" below has an even length and fails on its second
    // character.
    EXPECT_EQ(-1001, Encode("HEX", "ABC", ZEL_DECODE).status);
    EXPECT_EQ(-1002, Encode("HEX", "0G", ZEL_DECODE).status);
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, Encode("HEX", "00", 7).status);
    EXPECT_EQ("HEX: the input has an odd number of digits", ErrorText("HEX", -1001));
    EXPECT_EQ("HEX: the input holds a character that is not a hex digit", ErrorText("HEX", -1002));
    // A code that is not one of the encoder's own gets the library's general text.
    EXPECT_EQ(zelErrorGetText(ZEL_E_NULL_ARGUMENT), ErrorText("HEX", ZEL_E_NULL_ARGUMENT));
}

TEST(Encoders, Base64FollowsRfc4648WithPadding) {
    // The test vectors of RFC 4648, section 10.
    const char* vectors[][2] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (auto& v : vectors) {
        EXPECT_EQ(v[1], Encode("BASE64", v[0], ZEL_ENCODE).output) << v[0];
        EXPECT_EQ(v[0], Encode("base64", v[1], ZEL_DECODE).output) << v[1];
    }
    // 356 bytes leave 2 over after 118 groups of 3, so the long round trip also ends in padding.
    const std::string all = AllBytes() + AllBytes().substr(0, 100);
    Result encoded = Encode("BASE64", all, ZEL_ENCODE);
    EXPECT_NE(std::string::npos, encoded.output.find('+'));
    EXPECT_NE(std::string::npos, encoded.output.find('/'));
    EXPECT_EQ(all, Encode("BASE64", encoded.output, ZEL_DECODE).output);
    // "Zg==" is the one valid form of "f". In "Zh==" the h is 33, binary 100001, and its low four
    // bits belong to no byte; as they are not zero, the result is -1013.
    struct Bad {
        const char* input;
        int status;
    } bad[] = {{"Zm9", -1011},  {"Zm9v\n", -1011}, {"Zm=v", -1012}, {"Z===", -1012},
               {"Zm9*", -1012}, {"Zh==", -1013},   {"Zm9=", -1013}};
    for (const Bad& b : bad) EXPECT_EQ(b.status, Encode("BASE64", b.input, ZEL_DECODE).status) << b.input;
    EXPECT_EQ("BASE64: the input length is not a multiple of 4", ErrorText("BASE64", -1011));
    EXPECT_EQ("BASE64: a character outside the alphabet, or misplaced padding", ErrorText("BASE64", -1012));
    EXPECT_EQ("BASE64: bits set after the last byte (not canonical)", ErrorText("BASE64", -1013));
    EXPECT_EQ(zelErrorGetText(ZEL_E_NO_MEMORY), ErrorText("BASE64", ZEL_E_NO_MEMORY));
    // A text cut short keeps to the buffer.
    char small[8];
    unsigned length = sizeof small;
    EXPECT_EQ(0, zelEncoderErrorLookup("BASE64", -1011, small, &length));
    // Seven characters and the closing NUL fill the 8 bytes exactly.
    EXPECT_EQ("BASE64:", std::string(small));
}

TEST(Encoders, NullArgumentsAndUnknownEncoders) {
    size_t size = 0;
    void* out = nullptr;
    // The size 3 matters, since a null input is refused here because bytes are promised.
    EXPECT_EQ(ZEL_E_NULL_ARGUMENT, zelEncoderExecute("HEX", 0, 3, reinterpret_cast<intptr_t>(&out),
                                                     reinterpret_cast<intptr_t>(&size), ZEL_ENCODE));
    EXPECT_EQ(ZEL_E_NULL_ARGUMENT, zelEncoderExecute("BASE64", reinterpret_cast<intptr_t>("ab"), 2, 0,
                                                     reinterpret_cast<intptr_t>(&size), ZEL_ENCODE));
    EXPECT_EQ(ZEL_E_LOAD_LIBRARY, Encode("ROT13", "abc", ZEL_ENCODE).status);
    EXPECT_EQ(zelErrorGetText(-1011), ErrorText("ROT13", -1011)) << "an unknown encoder gives the library's text";
}

}  // namespace
