// The settings of a loaded map as its property document describes them:
// names, ids, types and values of the map's properties, and of each card's
// and each card's adapter's.
#ifndef ZELRUN_PROPERTY_DOC_H
#define ZELRUN_PROPERTY_DOC_H

#include <string>
#include <vector>

struct ZelrunProperty {
    std::string name;  // "Property" for one without a name
    int id = 0;
    bool integer = false;  // else text
    std::string value;
};

struct ZelrunPropertyGroup {
    std::vector<ZelrunProperty> properties;

    // By name in any case, or by id when `name` is a number; null when absent.
    const ZelrunProperty* Find(const std::string& name) const;
    std::vector<std::string> Names() const;
    std::string Value(const std::string& name) const;  // "" when absent
};

struct ZelrunCardDoc {
    int number = 0;  // 1-based among the cards of its direction
    bool input = false;
    ZelrunPropertyGroup card;
    ZelrunPropertyGroup adapter;

    std::string name() const { return card.Value("Name"); }
    // "in1", "out2": how the card is named by position.
    std::string position() const { return (input ? "in" : "out") + std::to_string(number); }
};

struct ZelrunPropertyDoc {
    ZelrunPropertyGroup map;
    std::vector<ZelrunCardDoc> cards;
};

// Reads the document zelPropertyGetAllPropertiesXML writes for a map with
// descent. A document of another shape raises ZelrunError.
ZelrunPropertyDoc ZelrunParsePropertyDoc(const std::string& xml);

#endif
