/*
 * Parses XML text into a Xerces DOM, gives callers plain std::string access to it, and prints it
 * back indented. A ZelrunXmlDocument starts Xerces, parses, and throws ZelrunError unless there is
 * a root element and no recorded error. The element pointers handed out belong to its parser, so
 * they must not be used after the document is destroyed. Narrow and Wide convert at the boundary,
 * so transcoded buffers never reach a caller.
 */
#include "xml_dom.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include "status.h"

using namespace xercesc;

namespace {

// Copies into a std::string so the Xerces buffer can be released here; null text gives an empty
// string.
std::string Narrow(const XMLCh* text) {
    if (!text) return std::string();
    char* narrow = XMLString::transcode(text);
    std::string result = narrow ? narrow : "";
    XMLString::release(&narrow);
    return result;
}

// Owns the transcoded buffer. As a temporary argument it lives until the full call expression
// ends, long enough for an attribute lookup.
class Wide {
public:
    explicit Wide(const char* text) : text_(XMLString::transcode(text)) {}
    ~Wide() { XMLString::release(&text_); }
    Wide(const Wide&) = delete;
    Wide& operator=(const Wide&) = delete;
    operator const XMLCh*() const { return text_; }

private:
    XMLCh* text_;
};

// Keeps the first error with its place; Xerces would only print it.
class FirstError : public HandlerBase {
public:
    void error(const SAXParseException& e) override { Keep(e); }
    void fatalError(const SAXParseException& e) override { Keep(e); }
    std::string message;

private:
    void Keep(const SAXParseException& e) {
        if (message.empty())
            message = std::to_string(e.getLineNumber()) + ":" + std::to_string(e.getColumnNumber()) + ": " +
                      Narrow(e.getMessage());
    }
};

}  // namespace

struct ZelrunXmlDocument::Parts {
    Parts() { XMLPlatformUtils::Initialize(); }
    // Members are destroyed only after this body, so the parser is reset by hand: it must be gone
    // before Xerces terminates.
    ~Parts() {
        parser.reset();
        XMLPlatformUtils::Terminate();
    }
    std::unique_ptr<XercesDOMParser> parser;
    FirstError errors;
};

ZelrunXmlDocument::ZelrunXmlDocument(const std::string& text, const std::string& what, int status)
    : parts_(new Parts) {
    parts_->parser.reset(new XercesDOMParser);
    XercesDOMParser& parser = *parts_->parser;
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setLoadExternalDTD(false);
    parser.setCreateEntityReferenceNodes(false);
    parser.setErrorHandler(&parts_->errors);
    // The source refers to the bytes of text without copying them, so text must outlive the parse.
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "zelrun");
    try {
        parser.parse(source);
    } catch (const XMLException& e) {
        throw ZelrunError(status, what + ": " + Narrow(e.getMessage()));
    } catch (const DOMException& e) {
        throw ZelrunError(status, what + ": " + Narrow(e.getMessage()));
    }
    if (!parts_->errors.message.empty()) throw ZelrunError(status, what + ":" + parts_->errors.message);
    if (!root()) throw ZelrunError(status, what + ": no root element");
}

ZelrunXmlDocument::~ZelrunXmlDocument() = default;

DOMElement* ZelrunXmlDocument::root() const {
    DOMDocument* document = parts_->parser->getDocument();
    return document ? document->getDocumentElement() : nullptr;
}

std::string ZelrunXmlName(const DOMNode* node) { return Narrow(node->getNodeName()); }

std::string ZelrunXmlAttribute(const DOMElement* element, const char* name) {
    return Narrow(element->getAttribute(Wide(name)));
}

bool ZelrunXmlHasAttribute(const DOMElement* element, const char* name) {
    return element->hasAttribute(Wide(name));
}

std::string ZelrunXmlText(const DOMNode* node) { return Narrow(node->getTextContent()); }

std::vector<DOMElement*> ZelrunXmlChildren(const DOMElement* element) {
    std::vector<DOMElement*> children;
    for (DOMElement* c = element->getFirstElementChild(); c; c = c->getNextElementSibling()) children.push_back(c);
    return children;
}

namespace {

// Double quotes need escaping only in attributes, which Print delimits with them.
std::string Escape(const std::string& text, bool attribute) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        default: out += c;
        }
    }
    return out;
}

// Indents two spaces per level, so depth 2 gives four. When child elements exist, text beside them
// is dropped, which also keeps the input's own indentation out of the result.
void Print(const DOMElement* e, int depth, std::string& out) {
    std::string indent(static_cast<size_t>(depth) * 2, ' ');
    out += indent + "<" + ZelrunXmlName(e);
    const DOMNamedNodeMap* attributes = e->getAttributes();
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i)
        out += " " + ZelrunXmlName(attributes->item(i)) + "=\"" + Escape(ZelrunXmlText(attributes->item(i)), true) + "\"";
    std::vector<DOMElement*> children = ZelrunXmlChildren(e);
    if (!children.empty()) {
        out += ">\n";
        for (const DOMElement* c : children) Print(c, depth + 1, out);
        out += indent + "</" + ZelrunXmlName(e) + ">\n";
        return;
    }
    std::string text = ZelrunXmlText(e);
    // An element with neither children nor text becomes a self-closing tag.
    out += text.empty() ? "/>\n" : ">" + Escape(text, false) + "</" + ZelrunXmlName(e) + ">\n";
}

}  // namespace

std::string ZelrunXmlPretty(const std::string& text) {
    ZelrunXmlDocument document(text, "property document", kExitFailure);
    std::string out;
    // The constructor has already rejected a document without a root, so the dereference needs no
    // check.
    Print(document.root(), 0, out);
    return out;
}
