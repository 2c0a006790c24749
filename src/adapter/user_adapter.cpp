/*
 * Hands the virtual operations of an adapter over to the function table its writer supplied. A
 * method first fetches its entry through _Entry, then holds a CBusy while the entry runs, so that
 * GetBusyCount can report calls in progress. Objects cross to the writer's side as handles made by
 * HandleOf. Status results go through Forward, which raises the negative ones; CompareWatches and
 * CompareResources look only at the value the entry stored.
 */
#include "adapter/user_adapter.h"

namespace {
// A writer's result: 0 or more passes, a negative status is raised.
int Forward(int result, const char* function) {
    if (result < 0) ZelRaise(result, function);
    return result;
}

// Adapters convert through ZelAdapterHandle, the other objects through ZelToHandle; the overloads
// keep the calls below from mixing the two.
ZELOBJ* HandleOf(const CZelAdapter& adapter) { return ZelAdapterHandle(adapter); }
ZELOBJ* HandleOf(CZelBase* object) { return ZelToHandle(object); }
// The table's functions take a plain handle, so const ends here: nothing in the type stops a
// writer's function from changing the connection.
ZELOBJ* HandleOf(const CZelConnection& connection) {
    return ZelToHandle(const_cast<CZelConnection*>(&connection));
}
}  // namespace

CZelUserAdapter::~CZelUserAdapter() {}

int CZelUserAdapter::OnNotify(int a, int b, CZelBase* related) {
    static const char* const self = "CZelUserAdapter::OnNotify";
    auto entry = _Entry(&ZEL_ADAPTER_VTABLE::OnNotify, self);
    // Constructed after the lookup, so a missing entry never touches the count. Its destructor
    // lowers the count when the scope is left, also when Forward raises.
    CBusy busy(_nBusy);
    return Forward(entry(HandleOf(*this), a, b, HandleOf(related)), self);
}

int CZelUserAdapter::CompareWatches(const CZelAdapter& other) {
    auto entry = _Entry(&ZEL_ADAPTER_VTABLE::CompareWatches, "CZelUserAdapter::CompareWatches");
    CBusy busy(_nBusy);
    // Set beforehand because the entry may store nothing. An entry that returns -5 without storing
    // gives 0 here, and nothing is raised.
    int result = 0;
    entry(HandleOf(*this), HandleOf(other), &result);
    return result;
}

int CZelUserAdapter::CompareResources(const CZelAdapter& other) {
    auto entry = _Entry(&ZEL_ADAPTER_VTABLE::CompareResources, "CZelUserAdapter::CompareResources");
    CBusy busy(_nBusy);
    int result = 0;
    entry(HandleOf(*this), HandleOf(other), &result);
    return result;
}

int CZelUserAdapter::Get(CZelBase* connection) {
    static const char* const self = "CZelUserAdapter::Get";
    auto entry = _Entry(&ZEL_ADAPTER_VTABLE::Get, self);
    CBusy busy(_nBusy);
    return Forward(entry(HandleOf(*this), HandleOf(connection)), self);
}

int CZelUserAdapter::Put(CZelBase* connection) {
    static const char* const self = "CZelUserAdapter::Put";
    auto entry = _Entry(&ZEL_ADAPTER_VTABLE::Put, self);
    CBusy busy(_nBusy);
    return Forward(entry(HandleOf(*this), HandleOf(connection)), self);
}

int CZelUserAdapter::BeginTransaction(CZelBase* connection) {
    static const char* const self = "CZelUserAdapter::BeginTransaction";
    auto entry = _Entry(&ZEL_ADAPTER_VTABLE::BeginTransaction, self);
    CBusy busy(_nBusy);
    return Forward(entry(HandleOf(*this), HandleOf(connection)), self);
}

int CZelUserAdapter::EndTransaction(CZelBase* connection, int value) {
    static const char* const self = "CZelUserAdapter::EndTransaction";
    auto entry = _Entry(&ZEL_ADAPTER_VTABLE::EndTransaction, self);
    CBusy busy(_nBusy);
    return Forward(entry(HandleOf(*this), HandleOf(connection), value), self);
}

int CZelUserAdapter::Listen(CZelBase* connection) {
    static const char* const self = "CZelUserAdapter::Listen";
    auto entry = _Entry(&ZEL_ADAPTER_VTABLE::Listen, self);
    CBusy busy(_nBusy);
    return Forward(entry(HandleOf(*this), HandleOf(connection)), self);
}

int CZelUserAdapter::ValidateProperties() {
    static const char* const self = "CZelUserAdapter::ValidateProperties";
    auto entry = _Entry(&ZEL_ADAPTER_VTABLE::ValidateProperties, self);
    CBusy busy(_nBusy);
    return Forward(entry(HandleOf(*this)), self);
}

int CZelUserAdapter::ValidateConnection(CZelBase* connection) {
    static const char* const self = "CZelUserAdapter::ValidateConnection";
    auto entry = _Entry(&ZEL_ADAPTER_VTABLE::ValidateConnection, self);
    CBusy busy(_nBusy);
    // Held in a local because one negative value must be told apart before Forward sees it: -13
    // goes back as a result, while -8 would be raised.
    int result = entry(HandleOf(*this), HandleOf(connection));
    if (result == ZEL_E_CONNECTION) return result;  // a plain answer: the connection does not fit
    return Forward(result, self);
}

int CZelUserAdapter::CompareConnection(const CZelConnection& connection) {
    static const char* const self = "CZelUserAdapter::CompareConnection";
    auto entry = _Entry(&ZEL_ADAPTER_VTABLE::CompareConnection, self);
    CBusy busy(_nBusy);
    int result = 0;
    // Called only for its raise; a result of 0 or more is dropped. An entry that stores 5 and
    // returns 1 makes this method return 5.
    Forward(entry(HandleOf(*this), HandleOf(connection), &result), self);
    return result;
}
