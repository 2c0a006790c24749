// The interface session and the loaded map, with the library's failures
// turned into ZelrunError.
#ifndef ZELRUN_SESSION_H
#define ZELRUN_SESSION_H

#include <string>

#include "property_doc.h"
#include "zel.h"

// "text" of the calling thread's last error for `status` (its status text
// when the last error belongs to another call).
std::string ZelrunLastError(int status);

// zelInitAPI for the lifetime of the object, with `config` (when not empty)
// as the configuration file that engine and adapters read.
class ZelrunApi {
public:
    explicit ZelrunApi(const std::string& config);
    ~ZelrunApi();
    ZelrunApi(const ZelrunApi&) = delete;
    ZelrunApi& operator=(const ZelrunApi&) = delete;
};

class ZelrunMap {
public:
    // Loads `file`. A map that does not load raises ZelrunError with the
    // load diagnostics ("file:line:column: message" lines) as its detail.
    explicit ZelrunMap(const std::string& file);
    ~ZelrunMap();
    ZelrunMap(const ZelrunMap&) = delete;
    ZelrunMap& operator=(const ZelrunMap&) = delete;

    ZELOBJ* handle() const { return map_; }
    const std::string& file() const { return file_; }
    int inputCount() const { return inputs_; }
    int outputCount() const { return outputs_; }
    ZELOBJ* card(bool input, int number) const;

    // The all-properties document with cards and adapters, as the library writes it.
    std::string PropertiesXml() const;
    ZelrunPropertyDoc Properties() const;

private:
    std::string file_;
    ZELOBJ* map_ = nullptr;
    int inputs_ = 0;
    int outputs_ = 0;
};

#endif
