// A small layer over the Xerces-C++ DOM for the documents zelrun reads: the
// property document of a map and the audit document of a run.
#ifndef ZELRUN_XML_DOM_H
#define ZELRUN_XML_DOM_H

#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

// A parsed document; keeps Xerces initialised while it lives.
class ZelrunXmlDocument {
public:
    // Parses `text`; a document that is not well-formed raises ZelrunError
    // with `status` and a message naming `what`, the line and the column.
    ZelrunXmlDocument(const std::string& text, const std::string& what, int status);
    ~ZelrunXmlDocument();
    ZelrunXmlDocument(const ZelrunXmlDocument&) = delete;
    ZelrunXmlDocument& operator=(const ZelrunXmlDocument&) = delete;

    xercesc::DOMElement* root() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

std::string ZelrunXmlName(const xercesc::DOMNode* node);
// The attribute's value, or "" when it is absent.
std::string ZelrunXmlAttribute(const xercesc::DOMElement* element, const char* name);
bool ZelrunXmlHasAttribute(const xercesc::DOMElement* element, const char* name);
// The element's text content.
std::string ZelrunXmlText(const xercesc::DOMNode* node);
std::vector<xercesc::DOMElement*> ZelrunXmlChildren(const xercesc::DOMElement* element);

// The document indented, one element a line, without an XML declaration;
// an element holds either elements or text (as property documents do).
std::string ZelrunXmlPretty(const std::string& text);

#endif
