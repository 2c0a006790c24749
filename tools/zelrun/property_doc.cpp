/*
 * Parses the property document of a map into plain structs and looks settings up in them.
 * ZelrunParsePropertyDoc walks the children of the root, sorting them into map properties and
 * cards, and ReadProperty converts each property element. Find is the common lookup that Value
 * also rests on.
 */
#include "property_doc.h"

#include <cstdlib>

#include "names.h"
#include "status.h"
#include "xml_dom.h"

using xercesc::DOMElement;

namespace {

// Accepts one to nine decimal digits, so the number always fits an int; id is left untouched on
// failure.
bool ParseId(const std::string& text, int& id) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    id = std::atoi(text.c_str());
    return true;
}

ZelrunProperty ReadProperty(const DOMElement* e) {
    ZelrunProperty p;
    p.name = ZelrunXmlName(e);
    if (!ParseId(ZelrunXmlAttribute(e, "id"), p.id))
        throw ZelrunError(kExitFailure, "property document: element '" + p.name + "' has no numeric id");
    // Any type other than "int", a missing one included, is treated as text.
    p.integer = ZelrunXmlAttribute(e, "type") == "int";
    p.value = ZelrunXmlText(e);
    return p;
}

}  // namespace

const ZelrunProperty* ZelrunPropertyGroup::Find(const std::string& name) const {
    int id = 0;
    // A name made up of digits is looked up as an id and not tried as a name. "Property" is the
    // placeholder of unnamed properties, so those can be reached by id alone. The first match
    // wins, and the pointer is valid as long as the vector is unchanged.
    bool byId = ParseId(name, id);
    for (const ZelrunProperty& p : properties)
        if (byId ? p.id == id : (p.name != "Property" && ZelrunSameName(p.name, name))) return &p;
    return nullptr;
}

std::vector<std::string> ZelrunPropertyGroup::Names() const {
    std::vector<std::string> names;
    for (const ZelrunProperty& p : properties)
        if (p.name != "Property") names.push_back(p.name);
    return names;
}

std::string ZelrunPropertyGroup::Value(const std::string& name) const {
    const ZelrunProperty* p = Find(name);
    return p ? p->value : std::string();
}

ZelrunPropertyDoc ZelrunParsePropertyDoc(const std::string& xml) {
    ZelrunXmlDocument document(xml, "property document", kExitFailure);
    ZelrunPropertyDoc doc;
    for (DOMElement* e : ZelrunXmlChildren(document.root())) {
        if (ZelrunXmlName(e) != "Card") {
            doc.map.properties.push_back(ReadProperty(e));
            continue;
        }
        ZelrunCardDoc card;
        // atoi yields 0 when the number is missing or not numeric.
        card.number = std::atoi(ZelrunXmlAttribute(e, "number").c_str());
        card.input = ZelrunXmlAttribute(e, "direction") == "input";
        for (DOMElement* c : ZelrunXmlChildren(e)) {
            // The adapter's properties sit one level deeper, inside the Adapter element; the
            // card's other children are its own properties.
            if (ZelrunXmlName(c) == "Adapter") {
                for (DOMElement* a : ZelrunXmlChildren(c)) card.adapter.properties.push_back(ReadProperty(a));
            } else {
                card.card.properties.push_back(ReadProperty(c));
            }
        }
        doc.cards.push_back(std::move(card));
    }
    return doc;
}
