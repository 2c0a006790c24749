#ifndef ZEL_ADAPTER_ADAPTER_H
#define ZEL_ADAPTER_ADAPTER_H

// The adapter object of one card: the card's adapter settings as properties
// 300 to 334 (bound straight to the card's tagCardInfo record, or served by
// the mapper below), the input and output streams through which the data
// passes, two opaque data objects and an external data handler. The work
// itself (get, put, listen, transactions, comparisons) is left to a
// subclass; CZelUserAdapter forwards it to an adapter writer's function
// table.
//
// The property bindings point into the card's record: an adapter must not
// outlive its card. The data objects and the handler are plain pointers that
// the adapter never frees. No lock: an adapter and its streams are used by
// one thread at a time (GetBusyCount excepted).

#include <array>

#include "adapter/connection.h"
#include "props/object.h"
#include "stream/stream.h"
#include "zel/zel_adapter.h"
#include "zel/zel_map.h"

class CZelCard;

// The adapter's property set and its names (ZEL_ADAPTER_PROP_LIST): 35
// descriptors for ids 300 to 334, and names for 21 of them.
enum { ZEL_ADAPTER_PROP_NAME_COUNT = 21 };
extern const std::array<int, ZEL_ADAPTER_PROP_COUNT> gAdapterProps;
extern const std::array<ZEL_PROPNAME_ENTRY, ZEL_ADAPTER_PROP_NAME_COUNT> gAdaptPropNames;

class CZelAdapter : public CZelObject {
public:
    // Built for a bound card (-20 for a card without a record): both streams
    // made with the process-wide stream settings of this moment, the
    // properties bound to the card's record, the card in property 2.
    explicit CZelAdapter(CZelCard& card);
    // The output stream, then the input stream, then the object part.
    ~CZelAdapter() override;

    // The adapter's work. `connection` is the handle the caller passed, not
    // examined (it may be null); each returns a non-negative result or
    // raises the failure.
    virtual int CompareWatches(const CZelAdapter& other) = 0;
    virtual int CompareResources(const CZelAdapter& other) = 0;
    virtual int Get(CZelBase* connection) = 0;
    virtual int Put(CZelBase* connection) = 0;
    virtual int BeginTransaction(CZelBase* connection) = 0;
    virtual int EndTransaction(CZelBase* connection, int value) = 0;
    virtual int Listen(CZelBase* connection) = 0;
    virtual int ValidateProperties() = 0;
    // May also return -13 ("Connection failed") as a plain answer.
    virtual int ValidateConnection(CZelBase* connection) = 0;
    virtual int CompareConnection(const CZelConnection& connection) = 0;

    // Calls of the adapter's work in progress right now (a field of the
    // subclass, read by zelAdaptGetBusyCount). May be read from any thread.
    // 0 here: this class forwards nothing.
    virtual int GetBusyCount() const { return 0; }

    // The card in property 2; -32 when there is none, -18 when the property
    // was set to an object that is not a card.
    CZelCard* GetCard() const;
    // The card's record (through GetCard).
    tagCardInfo& GetCardInfo() const;

    // The embedded streams: lent, they live and die with the adapter.
    CZelStream* GetInputStream() { return &_input; }
    CZelStream* GetOutputStream() { return &_output; }

    // ZEL_ADAPTER_PROP_EXT_DATA_HANDLER.
    void* GetExtDataHandler() const;
    void SetExtDataHandler(void* handler);
    // ZEL_ADAPTER_PROP_EXT_DATA_HANDLER_INSTANCE: the instance that
    // SetExtDataHandlerInstance stored.
    void* GetExtDataHandlerInstance() const;
    // The instance property = `instance`, the handler property = `handler`.
    void SetExtDataHandlerInstance(void* instance, void* handler);

    int CanSetInputDataObject() const { return _bCanSetInput; }
    int CanGetOutputDataObject() const { return _bCanGetOutput; }
    void* GetInputDataObject() const { return _pInputObject; }
    void SetInputDataObject(void* object) { _pInputObject = object; }
    void* GetOutputDataObject() const { return _pOutputObject; }
    void SetOutputDataObject(void* object) { _pOutputObject = object; }

    // OnSuccess, OnFailure and Warnings rules on the card's record; other
    // ids go to the object's mapper. A write outside a property's set of values
    // raises -4 and changes nothing, except that writing OnSuccess back as
    // it was read (0 in a record nobody set) is accepted as no change.
    int IntegerMapper(int id, int set, int value) override;

private:
    struct StreamSettings {
        unsigned limit;
        char directory[2048];
    };
    static StreamSettings _CurrentStreamSettings();
    CZelAdapter(CZelCard& card, const StreamSettings& settings);

    CZelStream _input;     // ZEL_ADAPTER_PROP_INPUT_STREAM
    CZelStream _output;    // ZEL_ADAPTER_PROP_OUTPUT_STREAM
    int _bCanSetInput;     // never set by the library
    void* _pInputObject;   // opaque, not owned
    int _bCanGetOutput;    // never set by the library
    void* _pOutputObject;  // opaque, not owned
};

#endif
