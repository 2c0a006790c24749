// The adapter kit: reading and writing an adapter's properties, and failing
// an adapter call with a status and its detail.
//
// Every helper works on a handle of libzel (an adapter, a card, a map) through
// the exported property functions only; none throws.
#ifndef ZEL_KIT_PROPERTIES_HPP
#define ZEL_KIT_PROPERTIES_HPP

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "zel.h"
#include "zel/zel_plugin.h"

namespace zelkit {

// The integer property `id` of `object`, or `fallback` when it cannot be read.
inline int IntegerProperty(ZELOBJ* object, int id, int fallback) {
    int value = fallback;
    return zelPropertyGetInteger(object, id, 0, &value) == 0 ? value : fallback;
}

// The text property `id` of `object`, or `fallback` when it cannot be read.
inline std::string TextProperty(ZELOBJ* object, int id, const std::string& fallback = std::string()) {
    const char* text = nullptr;
    unsigned length = 0;
    if (zelPropertyGetText(object, id, 0, &text, &length) != 0 || !text) return fallback;
    return std::string(text, length);
}

// The object property `id` of `object`, or null.
inline ZELOBJ* ObjectProperty(ZELOBJ* object, int id) {
    ZELOBJ* value = nullptr;
    return zelPropertyGetObject(object, id, 0, &value) == 0 ? value : nullptr;
}

// The adapter's command line (CommandLine, 318); empty when none is set.
inline std::string CommandLineOf(ZELOBJ* adapter) { return TextProperty(adapter, ZEL_ADAPTER_PROP_COMMAND_LINE); }

// True for the adapter of an output card (Context 16).
inline bool IsOutput(ZELOBJ* adapter) {
    return IntegerProperty(adapter, ZEL_ADAPTER_PROP_CONTEXT, ZEL_ADAPTER_CONTEXT_OUTPUT) ==
           ZEL_ADAPTER_CONTEXT_OUTPUT;
}

// The card's FetchUnit (313) in the adapter's own unit; 0 means all at once.
inline unsigned FetchUnitOf(ZELOBJ* adapter) {
    return static_cast<unsigned>(IntegerProperty(adapter, ZEL_ADAPTER_PROP_FETCH_UNIT, 0));
}

// The size of a burst in the adapter's unit: FetchUnit, with 0 standing for
// the adapter's own bounded `defaultUnit` and ZEL_FETCH_UNIT_ALL for
// everything at once (answered as 0, "no bound").
inline unsigned BurstUnitOf(ZELOBJ* adapter, unsigned defaultUnit) {
    unsigned unit = FetchUnitOf(adapter);
    if (unit == 0) return defaultUnit;
    return unit == ZEL_FETCH_UNIT_ALL ? 0u : unit;
}

// One field of the card, as the engine describes it (ZEL_ADAPTER_PROP_FIELDS).
struct CardField {
    std::string name;
    std::string type;  // as the map language writes it: "integer", "decimal(12,2)", ...
};

// The card's declared fields, in order; empty when the engine gave none.
inline std::vector<CardField> CardFieldsOf(ZELOBJ* adapter) {
    std::vector<CardField> fields;
    const std::string text = TextProperty(adapter, ZEL_ADAPTER_PROP_FIELDS);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const size_t tab = line.find('\t');
        fields.push_back(tab == std::string::npos ? CardField{line, std::string()}
                                                  : CardField{line.substr(0, tab), line.substr(tab + 1)});
    }
    return fields;
}

// Sets the detail of the adapter's last call: ProviderCode (302, for example
// an errno value or a database's code) and ProviderMsg (303).
inline void SetDetail(ZELOBJ* adapter, int code, const std::string& message) {
    zelPropertySetInteger(adapter, ZEL_ADAPTER_PROP_PROVIDER_CODE, 0, code);
    zelPropertySetText(adapter, ZEL_ADAPTER_PROP_PROVIDER_MSG, 0, message.c_str(), 0);
}

// Clears the detail: every call starts with it, so that the detail always
// describes the last call.
inline void ClearDetail(ZELOBJ* adapter) { SetDetail(adapter, 0, std::string()); }

// Sets the detail and answers `status` (a negative status of zel_base.h):
//   return zelkit::Fail(adapter, ZEL_E_FILE_OPEN, "orders.db: cannot open", errno);
inline int Fail(ZELOBJ* adapter, int status, const std::string& message, int code = 0) {
    SetDetail(adapter, code, message);
    return status;
}

// Thrown from inside an adapter call to fail it: the kit's glue (adapter.hpp)
// turns it into `status` (a negative status of zel_base.h; any other value
// fails with -3) with `message` as ProviderMsg and `code` as ProviderCode.
// Only for code that runs under the glue.
class Failure : public std::exception {
public:
    Failure(int status, std::string message, int code = 0)
        : status_(status), code_(code), message_(std::move(message)) {}
    int Status() const noexcept { return status_; }
    int Code() const noexcept { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int status_;
    int code_;
    std::string message_;
};

}  // namespace zelkit

#endif
