#ifndef ZEL_PROPDOC_XML_STR_H
#define ZEL_PROPDOC_XML_STR_H

// Conversions between the process's local code page and the XML library's
// 16-bit characters, each owning the converted string.

#include <xercesc/util/XMLString.hpp>

// A 16-bit string made from a narrow one (null gives the empty string).
class CZelXmlStrW {
public:
    explicit CZelXmlStrW(const char* text) : _p(Make(text)) {}
    ~CZelXmlStrW() { xercesc::XMLString::release(&_p); }
    CZelXmlStrW(const CZelXmlStrW&) = delete;
    CZelXmlStrW& operator=(const CZelXmlStrW&) = delete;
    // Replaces the string (the previous one is released).
    CZelXmlStrW& operator=(const char* text) {
        XMLCh* next = Make(text);
        xercesc::XMLString::release(&_p);
        _p = next;
        return *this;
    }
    operator XMLCh*() const { return _p; }
    operator unsigned short*() const { return reinterpret_cast<unsigned short*>(_p); }

private:
    static XMLCh* Make(const char* text) { return xercesc::XMLString::transcode(text ? text : ""); }
    XMLCh* _p;
};

// A narrow string made from a 16-bit one (null gives the empty string).
class CZelXmlStr {
public:
    explicit CZelXmlStr(const XMLCh* text) : _p(Make(text)) {}
    ~CZelXmlStr() { xercesc::XMLString::release(&_p); }
    CZelXmlStr(const CZelXmlStr&) = delete;
    CZelXmlStr& operator=(const CZelXmlStr&) = delete;
    const char* getPointer() const { return _p; }

private:
    static char* Make(const XMLCh* text) {
        if (text) return xercesc::XMLString::transcode(text);
        return xercesc::XMLString::replicate("");
    }
    char* _p;
};

#endif
