// liborvrmgr.so, the resource manager: makes and destroys the adapter object
// of a card from the function table of its adapter type (built-in or
// plug-in), and the connection object of an adapter. Every entry point runs
// through the engines' boundary, so no exception leaves the library.
#include "orvrmgr/orvrmgr.h"

#include <new>
#include <string>
#include <type_traits>

#include "common/boundary.h"
#include "orvrmgr/file_calls.h"
#include "orvrmgr/registry.h"
#include "zel/zel_frame.h"
#include "zel/zel_props.h"

using zelengine::AdapterFunctions;
using zelengine::AdapterRegistry;
using zelengine::EntryCall;
using zelengine::EntryCallVoid;

namespace {

// One per thread: needs no lock.
thread_local std::string t_lastMessage;

// Replaces the thread's whole message rather than adding to it, so a caller with several faults to
// report must join them before this call. The copy can run out of memory; callers sit inside
// StatusEntry, which turns that into a status.
void Note(const std::string& message) { t_lastMessage = message; }

// The text of an adapter's ProviderMsg, or `fallback`.
std::string ProviderMessage(ZELOBJ* adapter, const std::string& fallback) {
    // The text belongs to the adapter object, so it is returned as a string of its own.
    // RMCreateAdapterObject relies on this: it still uses the message after it has destroyed the
    // adapter.
    const char* text = nullptr;
    if (zelPropertyGetText(adapter, ZEL_ADAPTER_PROP_PROVIDER_MSG, 0, &text, nullptr) == 0 && text && *text)
        return text;
    // Reached when the property cannot be read and also when it is null or empty, so the caller's
    // status text is not lost behind a blank message.
    return fallback;
}

// Runs an entry point's body: its status, -10 when it ran out of memory, -2
// for any other exception.
template <class F>
int StatusEntry(const char* entry, F&& body) noexcept {
    // Two layers split the failures. The inner catch sees only bad_alloc and gives it a status of
    // its own; any other exception passes through it to EntryCall, which answers with the
    // ZEL_E_EXCEPTION given here.
    return EntryCall(entry, static_cast<int>(ZEL_E_EXCEPTION), [&]() -> int {
        try {
            return body();
        } catch (const std::bad_alloc&) {
            zelengine::NoteEntryFailure(entry, "out of memory");
            return ZEL_E_NO_MEMORY;
        }
    });
}

}  // namespace

ZEL_ENGINE_ENTRY int RMCreateAdapterObject(ZELOBJ* card, unsigned short adapterType, ZELOBJ** adapter) {
    return StatusEntry("RMCreateAdapterObject", [&]() -> int {
        // Cleared before the argument checks, so a call that fails on a null argument or succeeds
        // does not leave the text of an earlier failure to be read as its own.
        t_lastMessage.clear();
        if (!adapter) return ZEL_E_NULL_ARGUMENT;
        *adapter = nullptr;
        if (!card) return ZEL_E_NULL_OBJECT;
        AdapterFunctions functions;
        std::string message;
        int rc = AdapterRegistry::Instance().FunctionsOf(adapterType, &functions, &message);
        if (rc) {
            Note(message);
            zelObjectSetError(card, rc, message.c_str());
            return rc;
        }
        ZELOBJ* made = nullptr;
        rc = zelAdapterCreate(&made, card, functions.adapter);
        if (rc) {
            Note(std::string("the adapter object cannot be made: ") + zelErrorGetText(rc));
            return rc;
        }
        // The set-up hook is optional and only a negative status counts as failure. A hook that
        // returns 1, for example, lets the creation go on, and the caller still gets 0.
        if (functions.created) {
            rc = functions.created(made);
            if (rc < 0) {
                // The message must be fetched before the destroy on the next line, because it is
                // read from a property of the adapter. The destroying hook is not called here,
                // since the set-up did not complete.
                message = ProviderMessage(made, "the adapter's set-up failed with status " + std::to_string(rc));
                zelObjectDestroy(made);
                Note(message);
                zelObjectSetError(card, rc, message.c_str());
                return rc;
            }
        }
        // From here the plug-in's set-up has completed, so an exception in Remember has to undo
        // both steps, hook first and object second. The rethrow leaves the choice of status to
        // StatusEntry, and *adapter is still null.
        try {
            AdapterRegistry::Instance().Remember(made, adapterType, functions);
        } catch (...) {
            if (functions.destroying) functions.destroying(made);
            zelObjectDestroy(made);
            throw;
        }
        *adapter = made;
        return 0;
    });
}

ZEL_ENGINE_ENTRY int RMDestroyAdapterObject(ZELOBJ* adapter, int force) {
    return StatusEntry("RMDestroyAdapterObject", [&]() -> int {
        if (!adapter) return ZEL_E_NULL_OBJECT;
        // The refusal comes before Forget, so a busy adapter stays registered and can be destroyed
        // later. If the busy count cannot be read, the destruction goes ahead as if the adapter
        // were idle.
        if (!force) {
            int busy = 0;
            if (zelAdaptGetBusyCount(adapter, &busy) == 0 && busy > 0)
                return ZEL_E_ILLEGAL_CALL;
        }
        unsigned short type = 0;
        AdapterFunctions functions;
        // Forget removes the registration and hands back the functions stored by Remember. The
        // hook runs only for an adapter that was registered, and before zelObjectDestroy because
        // it needs the live object.
        if (AdapterRegistry::Instance().Forget(adapter, &type, &functions) && functions.destroying)
            functions.destroying(adapter);
        return zelObjectDestroy(adapter);
    });
}

ZEL_ENGINE_ENTRY int RMCreateConnectionObject(ZELOBJ* adapter, ZELOBJ** connection) {
    return StatusEntry("RMCreateConnectionObject", [&]() -> int {
        if (!connection) return ZEL_E_NULL_ARGUMENT;
        *connection = nullptr;
        if (!adapter) return ZEL_E_NULL_OBJECT;
        unsigned short type = 0;
        AdapterFunctions functions;
        // A registered adapter uses the functions it was made with. One that was not registered
        // falls back to its type property and the registry's present functions for that type.
        if (!AdapterRegistry::Instance().Lookup(adapter, &type, &functions)) {
            int value = 0;
            if (int rc = zelPropertyGetInteger(adapter, ZEL_ADAPTER_PROP_TYPE, 0, &value)) return rc;
            std::string message;
            if (int rc = AdapterRegistry::Instance().FunctionsOf(static_cast<unsigned short>(value), &functions,
                                                                 &message)) {
                Note(message);
                return rc;
            }
        }
        // An adapter type without connections is a success with *connection left null, so callers
        // must test the pointer as well as the status.
        if (!functions.connection) return 0;
        return zelConnectionCreate(connection, functions.connection);
    });
}

ZEL_ENGINE_ENTRY int RMDestroyConnectionObject(ZELOBJ* connection) {
    return StatusEntry("RMDestroyConnectionObject", [&]() -> int {
        // Null is accepted because RMCreateConnectionObject can succeed with a null connection;
        // callers may pass its result back unchecked.
        if (!connection) return 0;
        return zelObjectDestroy(connection);
    });
}

ZEL_ENGINE_ENTRY unsigned short RMGetAdapterType(const char* name) {
    // A failure inside the lookup gives the same value as an unknown name, so the result alone
    // does not tell the two apart.
    return EntryCall("RMGetAdapterType", static_cast<unsigned short>(ZEL_ADAPTER_TYPE_NONE),
                     [&]() -> unsigned short { return AdapterRegistry::Instance().TypeOf(name); });
}

ZEL_ENGINE_ENTRY int RMRefreshResourceNames(int argument) {
    return StatusEntry("RMRefreshResourceNames", [&]() -> int {
        (void)argument;
        std::string message;
        int rc = AdapterRegistry::Instance().Refresh(&message);
        // Noted whatever the status, so the previous message is replaced even when the refresh
        // succeeds.
        Note(message);
        return rc;
    });
}

ZEL_ENGINE_ENTRY int RMGetLastMessage(char* buffer, unsigned int* length) {
    return StatusEntry("RMGetLastMessage", [&]() -> int {
        // The message is not cleared here, so a caller told that its buffer is too small can call
        // again with the larger size and get the same text.
        return zelStringCopyHelper(t_lastMessage.c_str(), buffer, length);
    });
}

ZEL_ENGINE_ENTRY int RMGetAdapterNames(char* buffer, unsigned int* length) {
    return StatusEntry("RMGetAdapterNames", [&]() -> int {
        return zelStringCopyHelper(AdapterRegistry::Instance().KnownNames().c_str(), buffer, length);
    });
}

ZEL_ENGINE_ENTRY void RMSetFileCalls(const ZEL_RM_FILE_CALLS* calls) {
    EntryCallVoid("RMSetFileCalls", [&]() { zelengine::SetFileCalls(calls); });
}

// The entry points keep the types that their callers resolve them with.
static_assert(std::is_same<decltype(&RMCreateAdapterObject), ZEL_PFN_RMCreateAdapterObject>::value, "create");
static_assert(std::is_same<decltype(&RMDestroyAdapterObject), ZEL_PFN_RMDestroyAdapterObject>::value, "destroy");
static_assert(std::is_same<decltype(&RMCreateConnectionObject), ZEL_PFN_RMCreateConnectionObject>::value, "conn");
static_assert(std::is_same<decltype(&RMDestroyConnectionObject), ZEL_PFN_RMDestroyConnectionObject>::value, "d");
static_assert(std::is_same<decltype(&RMRefreshResourceNames), ZEL_PFN_RMRefreshResourceNames>::value, "refresh");
static_assert(std::is_same<decltype(&RMGetLastMessage), ZEL_PFN_RMGetLastMessage>::value, "message");
static_assert(std::is_same<decltype(&RMGetAdapterNames), ZEL_PFN_RMGetAdapterNames>::value, "names");
