#ifndef ZEL_TESTS_ENGINE_PLATAPI_MAP_TEST_SUPPORT_H
#define ZEL_TESTS_ENGINE_PLATAPI_MAP_TEST_SUPPORT_H

// Compiling map texts in class-level tests: adapters FILE (1) and SQLITE (2)
// without the adapter library, settings left unapplied.

#include <string>
#include <string_view>
#include <vector>

#include "platapi/exec/evaluator.h"
#include "platapi/lang/map_loader.h"
#include "platapi/types/value.h"

namespace maptest {

class TestAdapters : public zelengine::AdapterNames {
public:
    bool Resolve(const std::string& name, unsigned short& type, std::string& error) override {
        if (name == "FILE") {
            type = 1;
            return true;
        }
        if (name == "SQLITE") {
            type = 2;
            return true;
        }
        error = "unknown adapter '" + name + "'";
        return false;
    }
};

// Compiles `text` as "t.map"; the diagnostics text (empty when it compiled).
inline std::string Errors(const std::string& text, zelengine::LoadedMap* out = nullptr) {
    TestAdapters adapters;
    zelengine::Diagnostics diags("t.map");
    zelengine::LoadedMap local;
    zelengine::BuildMap(text, "t.map", adapters, nullptr, diags, out ? *out : local);
    return diags.Text();
}

// A small valid map to build test maps from: an input In (csv with fields
// id, name, amount, day) and `outputs` appended.
inline std::string WithInput(const std::string& outputs) {
    return "map t\n"
           "input In\n"
           "  adapter FILE \"path=in.csv\"\n"
           "  format csv header\n"
           "  field id integer\n"
           "  field name text\n"
           "  field amount decimal(12,2)\n"
           "  field day date \"YYYY-MM-DD\"\n" +
           outputs;
}


// A record of `card` (a source card of a compiled map) made of the texts
// `columns`, its declared fields converted as a run converts them.
struct SourceRow {
    std::vector<std::string> texts;
    std::vector<std::string_view> fields;
    std::vector<zelengine::Value> values;
    zelengine::SourceRecord record;

    SourceRow(const zelengine::CardProgram& card, std::vector<std::string> columns) : texts(std::move(columns)) {
        for (const std::string& t : texts) fields.emplace_back(t);
        values.resize(card.layout.fields.size());
        for (size_t k = 0; k < card.layout.fields.size() && k < fields.size(); ++k) {
            std::string reason;
            zelengine::FieldConverter(card.layout.fields[k]).convert(fields[k], values[k], &reason);
        }
        record.number = 1;
        record.fields = fields.data();
        record.fieldCount = fields.size();
        record.values = values.data();
        record.declared = values.size();
    }
    SourceRow(const SourceRow&) = delete;
    SourceRow& operator=(const SourceRow&) = delete;
};

}  // namespace maptest

#endif
