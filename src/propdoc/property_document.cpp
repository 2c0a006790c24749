/*
 * Turns the properties of a map, card or adapter into an XML document and sets properties from
 * such a document, using the Xerces DOM. Reading builds a tree whose root is named after the
 * object's type, adds elements for integer and text properties and serializes the tree; on request
 * it goes down from a map to its cards and from a card to its adapter. Writing parses the text and
 * walks the tree with a current target object, which the group elements change. XercesCall
 * converts library exceptions to status codes for both directions. Xerces must be initialised
 * beforehand.
 */
#include "propdoc/property_document.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>

#include <cstdio>
#include <cstring>
#include <new>

#include "frame/exception.h"
#include "frame/simple_trace.h"
#include "map/card.h"
#include "map/map.h"
#include "propdoc/xml_str.h"

using namespace xercesc;

namespace {

// Where new elements go: the document, the parent element of the group
// being written and the serializer.
struct ZELDOMCTX {
    DOMDocument* document;
    // Owned by `document`, so it is not released by itself; going down a level copies the struct
    // and changes just this member.
    DOMElement* parent;
    DOMLSSerializer* serializer;
};

// Releases the document and the serializer on every path.
class CZelDomHolder {
public:
    // Starts with nulls so that the destructor can tell what had been made when CreateDocument
    // failed halfway.
    CZelDomHolder() : ctx{nullptr, nullptr, nullptr} {}
    ~CZelDomHolder() {
        if (ctx.serializer) ctx.serializer->release();
        if (ctx.document) ctx.document->release();
    }
    CZelDomHolder(const CZelDomHolder&) = delete;
    CZelDomHolder& operator=(const CZelDomHolder&) = delete;
    ZELDOMCTX ctx;
};

// Runs `body`, turning every failure of the XML library into -34 with
// `function` (and a trace line); CZelException passes unchanged.
template <class Body>
void XercesCall(const char* function, Body&& body) {
    try {
        body();
    } catch (const CZelException&) {
        // Statuses raised inside the body come through here too; without this handler the
        // catch-all at the end would replace them with ZEL_E_XERCES.
        throw;
    } catch (const OutOfMemoryException&) {
        ZelRaise(ZEL_E_NO_MEMORY, function);
    } catch (const XMLException& e) {
        if (vrsg_pTrace) {
            CZelXmlStr message(e.getMessage());
            vrsg_pTrace->Printf("*ERR: Xerces function failed: %s (code=%d, src='%s', line=%d)", message.getPointer(),
                                static_cast<int>(e.getCode()), e.getSrcFile() ? e.getSrcFile() : "",
                                static_cast<int>(e.getSrcLine()));
        }
        ZelRaise(ZEL_E_XERCES, function);
    } catch (const DOMException& e) {
        if (vrsg_pTrace) {
            CZelXmlStr message(e.getMessage());
            vrsg_pTrace->Printf("*ERR: Xerces function failed: %s (code=%d)", message.getPointer(),
                                static_cast<int>(e.code));
        }
        ZelRaise(ZEL_E_XERCES, function);
    } catch (const SAXParseException& e) {
        if (vrsg_pTrace) {
            CZelXmlStr message(e.getMessage());
            vrsg_pTrace->Printf("*ERR: Xerces function failed: %s (line=%d, column=%d)", message.getPointer(),
                                static_cast<int>(e.getLineNumber()), static_cast<int>(e.getColumnNumber()));
        }
        ZelRaise(ZEL_E_XERCES, function);
    } catch (const std::bad_alloc&) {
        ZelRaise(ZEL_E_NO_MEMORY, function);
    } catch (...) {
        if (vrsg_pTrace) vrsg_pTrace->Printf("*ERR: Xerces function failed");
        ZelRaise(ZEL_E_XERCES, function);
    }
}

// Also the gate for object types: one without a case raises ZEL_E_NOT_SUPPORTED before a document
// is made.
const char* RootName(const CZelObject& object) {
    switch (object.GetType()) {
    case ZEL_TYPE_MAP: return "Map";
    case ZEL_TYPE_CARD: return "Card";
    case ZEL_TYPE_ADAPTER: return "Adapter";
    default: ZelRaise(ZEL_E_NOT_SUPPORTED, "CZelObject::_CreateXMLDocument");
    }
}

void SetAttribute(DOMElement* element, const char* name, const char* value) {
    element->setAttribute(CZelXmlStrW(name), CZelXmlStrW(value));
}

void SetIntAttribute(DOMElement* element, const char* name, int value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    SetAttribute(element, name, text);
}

void SetCardAttributes(DOMElement* element, int number, bool input) {
    SetIntAttribute(element, "number", number);
    SetAttribute(element, "direction", input ? "input" : "output");
}

void CreateDocument(CZelObject& object, CZelDomHolder& holder) {
    const char* root = RootName(object);
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(CZelXmlStrW("Core"));
    if (!impl) ZelRaise(ZEL_E_XERCES, "CZelObject::_CreateXMLDocument");
    // The holder gets the document at once, so a failure in a later step still releases it. The
    // implementation object belongs to Xerces and is not released.
    holder.ctx.document = impl->createDocument(nullptr, CZelXmlStrW(root), nullptr);
    holder.ctx.parent = holder.ctx.document->getDocumentElement();
    if (object.GetType() == ZEL_TYPE_CARD)
        SetCardAttributes(holder.ctx.parent, object.Property(ZEL_CARD_PROP_NUMBER).GetInt(),
                          object.Property(ZEL_CARD_PROP_DIRECTION).GetInt() == 1);
    holder.ctx.serializer = static_cast<DOMImplementationLS*>(impl)->createLSSerializer();
}

void WriteProperty(const ZELDOMCTX& ctx, const CZelObject& object, int id, const CZelProperty& property) {
    // Indexed properties and types other than integer and text are left out without an error, so
    // asking for one by id yields no element.
    if (property.IsIndexed()) return;
    int type = property.GetType();
    if (type != ZEL_PROP_INTEGER && type != ZEL_PROP_TEXT) return;
    DOMElement* element = ctx.document->createElement(CZelXmlStrW(object.LookupPropertyName(id)));
    ctx.parent->appendChild(element);
    SetIntAttribute(element, "id", id);
    SetAttribute(element, "type", type == ZEL_PROP_INTEGER ? "int" : "text");
    if (type == ZEL_PROP_INTEGER) {
        char text[16];
        snprintf(text, sizeof text, "%d", property.GetInt());
        element->appendChild(ctx.document->createTextNode(CZelXmlStrW(text)));
    } else {
        element->appendChild(ctx.document->createTextNode(CZelXmlStrW(property.GetText().GetPtr())));
    }
}

DOMElement* AppendGroup(const ZELDOMCTX& ctx, const char* name) {
    DOMElement* group = ctx.document->createElement(CZelXmlStrW(name));
    ctx.parent->appendChild(group);
    return group;
}

// Writes the object's own properties under ctx.parent and, when `descent` is not 0, calls itself
// for the objects below: input cards, then output cards, both numbered from 1, and under a card
// its adapter. A map with one input and two outputs thus gives the Card groups input 1, output 1
// and output 2.
void WriteAll(const ZELDOMCTX& ctx, CZelObject& object, int descent) {
    const CZelList<CZelPropertySet>& sets = object.GetPropertySets();
    for (_ZELPOS* pos = sets.HeadPos(); pos;) {
        const CZelPropertySet& set = sets.GetNext(pos);
        for (int i = 0; i < set.GetCount(); ++i) {
            int id = set.GetFirstID() + i;
            const CZelProperty& property = set.Get(id);
            // An id that an earlier set also holds is that set's property.
            if (&object.FindProperty(id) != &property) continue;
            WriteProperty(ctx, object, id, property);
        }
    }
    if (!descent) return;
    switch (object.GetType()) {
    case ZEL_TYPE_MAP: {
        CZelMap& map = static_cast<CZelMap&>(object);
        for (int input = 1; input >= 0; --input) {
            int count = input ? map.GetInputCardCount() : map.GetOutputCardCount();
            for (int n = 1; n <= count; ++n) {
                CZelCard& card = input ? map.GetInputCardObject(n) : map.GetOutputCardObject(n);
                // The copy carries the new parent, so `ctx` still points at the map's element for
                // the next card.
                ZELDOMCTX child = ctx;
                child.parent = AppendGroup(ctx, "Card");
                SetCardAttributes(child.parent, n, input != 0);
                WriteAll(child, card, descent);
            }
        }
        return;
    }
    case ZEL_TYPE_CARD: {
        ZELDOMCTX child = ctx;
        child.parent = AppendGroup(ctx, "Adapter");
        WriteAll(child, *static_cast<CZelCard&>(object).GetAdapter(), descent);
        return;
    }
    case ZEL_TYPE_ADAPTER:
        return;
    default:
        ZelRaise(ZEL_E_NOT_SUPPORTED, "CZelObject::_GetAllPropertiesXML");
    }
}

void Serialize(const ZELDOMCTX& ctx, CZelString<char>& result) {
    // Writing the root element instead of the document leaves out the XML declaration. The
    // returned buffer is the caller's to free, through XMLString::release, once the narrow copy is
    // made.
    XMLCh* text = ctx.serializer->writeToString(ctx.document->getDocumentElement());
    CZelXmlStr narrow(text);
    XMLString::release(&text);
    Copy(result, narrow.getPointer());
}

// The comparison ignores case, so "card" and "CARD" open a card group too.
bool NameIs(const XMLCh* name, const char* expected) {
    return XMLString::compareIString(name, CZelXmlStrW(expected)) == 0;
}

// A missing attribute or text that is no number makes parseInt throw, which XercesCall turns into
// ZEL_E_XERCES; the -1 tests of the callers catch a literal -1.
int IntAttribute(const DOMElement* element, const char* name) {
    return XMLString::parseInt(element->getAttribute(CZelXmlStrW(name)));
}

// A card as target takes the group itself, whatever number and direction the element carries; with
// a map the two attributes pick the card.
CZelObject& SelectCard(const DOMElement* element, CZelObject& target) {
    if (target.GetType() == ZEL_TYPE_CARD) return target;
    if (target.GetType() != ZEL_TYPE_MAP) ZelRaise(ZEL_E_XML_MISMATCH, "CZelObject::SetPropertiesXML");
    CZelMap& map = static_cast<CZelMap&>(target);
    int number = IntAttribute(element, "number");
    if (number == -1) ZelRaise(ZEL_E_INVALID_CARD, "CZelObject::SetPropertiesXML");
    const XMLCh* direction = element->getAttribute(CZelXmlStrW("direction"));
    if (XMLString::equals(direction, CZelXmlStrW("input"))) return map.GetInputCardObject(number);
    if (XMLString::equals(direction, CZelXmlStrW("output"))) return map.GetOutputCardObject(number);
    ZelRaise(ZEL_E_INVALID_DIRECTION, "CZelObject::SetPropertiesXML");
}

// An Adapter group fits a card, whose adapter is taken, or an adapter itself. Directly under a map
// it does not say which card is meant, hence the mismatch.
CZelObject& SelectAdapter(CZelObject& target) {
    if (target.GetType() == ZEL_TYPE_CARD) return *static_cast<CZelCard&>(target).GetAdapter();
    if (target.GetType() == ZEL_TYPE_ADAPTER) return target;
    ZelRaise(ZEL_E_XML_MISMATCH, "CZelObject::SetPropertiesXML");
}

void ApplyProperty(const DOMElement* element, CZelObject& target) {
    static const char* const self = "CZelObject::SetPropertiesXML";
    int id = IntAttribute(element, "id");
    if (id == -1) ZelRaise(ZEL_E_INVALID_PROPERTY_ID, self);
    const XMLCh* type = element->getAttribute(CZelXmlStrW("type"));
    // The value is the text of the first child node. An element without content has none, and for
    // an int the null pointer then makes parseInt throw.
    const DOMNode* first = element->getFirstChild();
    const XMLCh* value = first ? first->getNodeValue() : nullptr;
    if (XMLString::equals(type, CZelXmlStrW("int"))) {
        target.Property(id).Set(XMLString::parseInt(value));
    } else if (XMLString::equals(type, CZelXmlStrW("text"))) {
        CZelXmlStr text(value);
        target.Property(id).Set(text.getPointer());
    } else {
        ZelRaise(ZEL_E_INVALID_PROPERTY_TYPE, self);
    }
}

// Handles the node and its following siblings, going into groups by recursion with the target they
// select. Values take effect in document order, so those set before a failing element stay set.
void Apply(const DOMNode* node, CZelObject& target) {
    for (; node; node = node->getNextSibling()) {
        if (node->getNodeType() != DOMNode::ELEMENT_NODE) continue;
        const DOMElement* element = static_cast<const DOMElement*>(node);
        const XMLCh* name = element->getTagName();
        // A Map element keeps the target as it is; whether a group inside it fits is decided
        // further down.
        if (NameIs(name, "Map"))
            Apply(element->getFirstChild(), target);
        else if (NameIs(name, "Card"))
            Apply(element->getFirstChild(), SelectCard(element, target));
        else if (NameIs(name, "Adapter"))
            Apply(element->getFirstChild(), SelectAdapter(target));
        else
            ApplyProperty(element, target);
    }
}

// Limit on entity expansions in a document applied to an object.
const XMLSize_t kEntityExpansionLimit = 10000;

}  // namespace

// Needs `ids` to hold at least start + count entries: a start of 2 and a count of 3 write ids[2]
// to ids[4]. A count of 0 gives a root element without properties. `result` is filled last, so a
// failure while the tree is built leaves it as it was.
void ZelGetPropertiesXML(CZelObject& object, const int* ids, int start, int count, CZelString<char>& result) {
    static const char* const self = "CZelObject::GetPropertiesXML";
    if (!ids) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    if (start < 0 || count < 0) ZelRaise(ZEL_E_INVALID_ARGUMENT, self);
    XercesCall(self, [&] {
        CZelDomHolder holder;
        CreateDocument(object, holder);
        for (int i = 0; i < count; ++i) {
            int id = ids[start + i];
            WriteProperty(holder.ctx, object, id, object.Property(id));
        }
        Serialize(holder.ctx, result);
    });
}

void ZelGetAllPropertiesXML(CZelObject& object, CZelString<char>& result, int descent) {
    static const char* const self = "CZelObject::GetAllPropertiesXML";
    XercesCall(self, [&] {
        CZelDomHolder holder;
        CreateDocument(object, holder);
        WriteAll(holder.ctx, object, descent);
        Serialize(holder.ctx, result);
    });
}

void ZelSetPropertiesXML(CZelObject& object, const char* xml) {
    static const char* const self = "CZelObject::SetPropertiesXML";
    if (!xml) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    XercesCall(self, [&] {
        // The parser owns the document it builds, so it has to live until Apply is done with the
        // tree.
        XercesDOMParser parser;
        // The document comes from outside: it may name no external DTD or
        // entity to be fetched, and its entity expansions are bounded.
        SecurityManager security;
        security.setEntityExpansionLimit(kEntityExpansionLimit);
        parser.setSecurityManager(&security);
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        // With false the source borrows `xml` instead of adopting the buffer; the length leaves
        // out the terminator.
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml), strlen(xml), "FAKEID1", false);
        parser.parse(source);
        const DOMDocument* document = parser.getDocument();
        const DOMElement* root = document ? document->getDocumentElement() : nullptr;
        // No error handler is set, so fatal errors leave parse as SAXParseException, and the count
        // catches errors that were just recorded. Both stop the work before Apply, so such a
        // document changes nothing in the object.
        if (parser.getErrorCount() || !root) {
            if (vrsg_pTrace) vrsg_pTrace->Printf("*ERR: Xerces function failed: the document is not well-formed");
            ZelRaise(ZEL_E_XERCES, self);
        }
        Apply(root, object);
    });
}
