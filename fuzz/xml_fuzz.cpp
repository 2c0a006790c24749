// The XML parser and generator on any input. No input may crash, hang or
// leak; a document that parses is written, and what is written parses again
// and is written the same way.
#include "xml/xml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // The first byte chooses whether comments, declarations and DOCTYPEs
    // are kept.
    int skipSpecial = size && (data[0] & 1);
    const char* text = reinterpret_cast<const char*>(data);

    CZelXml doc;
    int rc = doc.Parse(text, static_cast<unsigned>(size), skipSpecial);
    int line = 0, pos = 0;
    doc.GetErrLineAndPos(&line, &pos);
    Check(line >= 1 && pos >= 1 && doc.GetErrPos() >= 0 && static_cast<size_t>(doc.GetErrPos()) <= size);
    if (rc != 0) {
        Check(rc < 0);
        return 0;
    }

    CZelString<char> plain;
    doc.Generate(plain, 0, 0);
    CZelString<char> pretty;
    doc.Generate(pretty, 1, skipSpecial);

    CZelXml again;
    Check(again.Parse(plain.GetPtr(), plain.GetLen(), 0) == 0);
    CZelString<char> second;
    again.Generate(second, 0, 0);
    Check(std::strcmp(plain.GetPtr(), second.GetPtr()) == 0);

    CZelXml copy(doc);
    CZelString<char> copied;
    copy.Generate(copied, 0, 0);
    Check(std::strcmp(plain.GetPtr(), copied.GetPtr()) == 0);
    return 0;
}
