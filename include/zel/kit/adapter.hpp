// The adapter kit: a plug-in adapter as a C++ class.
//
// Derive from zelkit::Adapter, override the calls the adapter offers, and
// export the entry point with ZEL_KIT_PLUGIN:
//
//   #include "zel/kit/kit.hpp"
//
//   class Hello : public zelkit::Adapter {
//   public:
//       explicit Hello(ZELOBJ* handle) : Adapter(handle, "HELLO") {}
//       int Get(ZELOBJ*) override {
//           zelkit::InputBurst burst(Handle());
//           if (int rc = burst.Status()) return rc;
//           burst.Buffer() += "hello\r\n";
//           return burst.Finish(ZEL_ALL_DATA, Name());
//       }
//   };
//   ZEL_KIT_PLUGIN(Hello, "HELLO")
//
// What the glue does for every adapter:
// - one object of the class per adapter object, made when the resource
//   manager creates the adapter (AdapterCreated) and deleted when it destroys
//   it (AdapterDestroying); its address is kept in the property
//   ZEL_ADAPTER_PROP_WRITER_DATA;
// - the virtual members become the entries of ZEL_ADAPTER_VTABLE; before each
//   call that has a detail (every call but the comparisons and OnNotify)
//   ProviderCode and ProviderMsg are cleared;
// - no exception leaves an entry: a zelkit::Failure becomes its status and
//   ProviderMsg, std::bad_alloc -10 "NAME: out of memory", any other
//   exception -2 with its text. A constructor that throws fails the
//   adapter's creation the same way.
//
// Members that are not overridden answer as an adapter without that feature
// does: Get, Put and Listen -33 "Action not supported" with a ProviderMsg,
// the others 0; CompareWatches and CompareResources "the same" only for the
// adapter itself.
#ifndef ZEL_KIT_ADAPTER_HPP
#define ZEL_KIT_ADAPTER_HPP

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "zel.h"
#include "zel/kit/properties.hpp"
#include "zel/zel_plugin.h"

namespace zelkit {

class Adapter {
public:
    // `name` begins the adapter's messages ("SQLITE: ...").
    Adapter(ZELOBJ* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
    virtual ~Adapter() = default;
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    ZELOBJ* Handle() const { return handle_; }
    const std::string& Name() const { return name_; }

    // ---- the calls (docs/adapters.md, "the adapter protocol") ----
    virtual int ValidateProperties() { return 0; }
    virtual int BeginTransaction(ZELOBJ* /*connection*/) { return 0; }
    virtual int EndTransaction(ZELOBJ* /*connection*/, int /*value*/) { return 0; }
    virtual int Get(ZELOBJ* /*connection*/) { return NotOffered("does not read (Get)"); }
    virtual int Put(ZELOBJ* /*connection*/) { return NotOffered("does not write (Put)"); }
    virtual int Listen(ZELOBJ* /*connection*/) { return NotOffered("does not listen"); }
    // Store 0 in *result for "the same", else -1 or 1.
    virtual void CompareWatches(ZELOBJ* other, int* result) { *result = other == handle_ ? 0 : 1; }
    virtual void CompareResources(ZELOBJ* other, int* result) { *result = other == handle_ ? 0 : 1; }
    virtual int ValidateConnection(ZELOBJ* /*connection*/) { return 0; }
    virtual int CompareConnection(ZELOBJ* /*connection*/, int* result) {
        *result = 0;
        return 0;
    }
    virtual int OnNotify(int /*a*/, int /*b*/, ZELOBJ* /*related*/) { return 0; }

protected:
    // Failing with the detail: ProviderMsg is `message` as given (begin it
    // with Name() or the resource), ProviderCode `code`.
    int Fail(int status, const std::string& message, int code = 0) const {
        return zelkit::Fail(handle_, status, message, code);
    }
    int NotOffered(const std::string& what) const { return Fail(ZEL_E_NOT_SUPPORTED, name_ + ": the adapter " + what); }

    // The card's settings as the adapter sees them.
    std::string CommandLineText() const { return CommandLineOf(handle_); }
    bool IsOutput() const { return zelkit::IsOutput(handle_); }
    unsigned FetchUnit() const { return FetchUnitOf(handle_); }
    // FetchUnit as a bound: 0 is `defaultUnit`, ZEL_FETCH_UNIT_ALL no bound (0).
    unsigned BurstUnit(unsigned defaultUnit) const { return BurstUnitOf(handle_, defaultUnit); }
    int Integer(int id, int fallback) const { return IntegerProperty(handle_, id, fallback); }

private:
    ZELOBJ* handle_;
    std::string name_;
};

// The glue between the tables and the class T (derived from Adapter, made
// from the adapter's handle: T(ZELOBJ*)).
template <class T>
class Glue {
public:
    // The plug-in table for the entry point: null for another interface
    // version. `name` (static text) is the adapter's name for messages;
    // `connection` an optional connection table (static).
    static const ZEL_PLUGIN_TABLE* Table(unsigned int hostInterfaceVersion, const char* name,
                                         ZEL_CONNECTION_VTABLE* connection = nullptr) {
        static ZEL_ADAPTER_VTABLE adapter = {nullptr,  CompareWatches,     CompareResources,  Get,
                                             Put,      BeginTransaction,   EndTransaction,    Listen,
                                             Validate, ValidateConnection, CompareConnection, OnNotify};
        static const ZEL_PLUGIN_TABLE table = {sizeof(ZEL_PLUGIN_TABLE), ZEL_PLUGIN_INTERFACE_VERSION, name, &adapter,
                                               connection, Created, Destroying};
        // Named once, by the first call (static initialisation is thread-safe).
        static const bool named = (Name() = name, true);
        (void)named;
        return hostInterfaceVersion == ZEL_PLUGIN_INTERFACE_VERSION ? &table : nullptr;
    }

    // The object of an adapter made by this glue, null for another one.
    static T* Of(ZELOBJ* handle) {
        const void* state = nullptr;
        if (zelPropertyGetPtr(handle, ZEL_ADAPTER_PROP_WRITER_DATA, 0, &state) != 0) return nullptr;
        return static_cast<T*>(const_cast<void*>(state));
    }

private:
    static const char*& Name() {
        static const char* name = "adapter";
        return name;
    }

    // Runs `body` and turns every exception into a status with its detail.
    template <class F>
    static int Guard(ZELOBJ* handle, F&& body) noexcept {
        try {
            return body();
        } catch (const Failure& f) {
            return Fail(handle, f.Status() < 0 ? f.Status() : ZEL_E_FAILED, f.what(), f.Code());
        } catch (const std::bad_alloc&) {
            return Fail(handle, ZEL_E_NO_MEMORY, std::string(Name()) + ": out of memory");
        } catch (const std::exception& e) {
            return Fail(handle, ZEL_E_EXCEPTION, std::string(Name()) + ": " + e.what());
        } catch (...) {
            return Fail(handle, ZEL_E_EXCEPTION, std::string(Name()) + ": an unknown exception");
        }
    }

    // A call with a detail: cleared first.
    template <class F>
    static int Call(ZELOBJ* handle, F&& body) noexcept {
        return Guard(handle, [&]() -> int {
            ClearDetail(handle);
            T* self = Of(handle);
            if (!self) return Fail(handle, ZEL_E_ILLEGAL_CALL, std::string(Name()) + ": the adapter was not set up");
            return body(*self);
        });
    }

    static int Created(ZELOBJ* handle) {
        return Guard(handle, [&]() -> int {
            std::unique_ptr<T> self(new T(handle));
            if (int rc = zelPropertySetPtr(handle, ZEL_ADAPTER_PROP_WRITER_DATA, 0, self.get())) return rc;
            self.release();
            return 0;
        });
    }
    static void Destroying(ZELOBJ* handle) {
        Guard(handle, [&]() -> int {
            T* self = Of(handle);
            zelPropertySetPtr(handle, ZEL_ADAPTER_PROP_WRITER_DATA, 0, nullptr);
            delete self;
            return 0;
        });
    }

    static int CompareWatches(ZELOBJ* handle, ZELOBJ* other, int* result) {
        return Guard(handle, [&]() -> int {
            *result = 1;
            if (T* self = Of(handle)) self->CompareWatches(other, result);
            return 0;
        });
    }
    static int CompareResources(ZELOBJ* handle, ZELOBJ* other, int* result) {
        return Guard(handle, [&]() -> int {
            *result = 1;
            if (T* self = Of(handle)) self->CompareResources(other, result);
            return 0;
        });
    }
    static int Get(ZELOBJ* handle, ZELOBJ* connection) {
        return Call(handle, [&](T& self) { return self.Get(connection); });
    }
    static int Put(ZELOBJ* handle, ZELOBJ* connection) {
        return Call(handle, [&](T& self) { return self.Put(connection); });
    }
    static int BeginTransaction(ZELOBJ* handle, ZELOBJ* connection) {
        return Call(handle, [&](T& self) { return self.BeginTransaction(connection); });
    }
    static int EndTransaction(ZELOBJ* handle, ZELOBJ* connection, int value) {
        return Call(handle, [&](T& self) { return self.EndTransaction(connection, value); });
    }
    static int Listen(ZELOBJ* handle, ZELOBJ* connection) {
        return Call(handle, [&](T& self) { return self.Listen(connection); });
    }
    static int Validate(ZELOBJ* handle) {
        return Call(handle, [&](T& self) { return self.ValidateProperties(); });
    }
    static int ValidateConnection(ZELOBJ* handle, ZELOBJ* connection) {
        return Call(handle, [&](T& self) { return self.ValidateConnection(connection); });
    }
    static int CompareConnection(ZELOBJ* handle, ZELOBJ* connection, int* result) {
        return Guard(handle, [&]() -> int {
            T* self = Of(handle);
            if (!self) {
                *result = 1;
                return 0;
            }
            return self->CompareConnection(connection, result);
        });
    }
    static int OnNotify(ZELOBJ* handle, int a, int b, ZELOBJ* related) {
        return Guard(handle, [&]() -> int {
            T* self = Of(handle);
            return self ? self->OnNotify(a, b, related) : 0;
        });
    }
};

}  // namespace zelkit

// Exports the plug-in's entry point zelPluginEntry for the adapter class
// `Type` named `name` (a string literal). Use it once, at namespace scope
// outside any namespace, in one source file of the plug-in.
#define ZEL_KIT_PLUGIN(Type, name)                                                            \
    ZEL_PLUGIN_EXPORT const ZEL_PLUGIN_TABLE* zelPluginEntry(unsigned int hostInterfaceVersion) { \
        return ::zelkit::Glue<Type>::Table(hostInterfaceVersion, name);                         \
    }

// The same with a connection table (a static ZEL_CONNECTION_VTABLE).
#define ZEL_KIT_PLUGIN_WITH_CONNECTION(Type, name, connectionTable)                           \
    ZEL_PLUGIN_EXPORT const ZEL_PLUGIN_TABLE* zelPluginEntry(unsigned int hostInterfaceVersion) { \
        return ::zelkit::Glue<Type>::Table(hostInterfaceVersion, name, &(connectionTable));     \
    }

#endif
