#ifndef ZEL_ADAPTER_USER_ADAPTER_H
#define ZEL_ADAPTER_USER_ADAPTER_H

// An adapter whose work is the adapter writer's function table. The table is
// referred to, not copied: it must outlive the adapter. The functions run on
// the calling thread without any lock of the library's.

#include <atomic>

#include "adapter/adapter.h"

class CZelUserAdapter : public CZelAdapter {
public:
    CZelUserAdapter(CZelCard& card, ZEL_ADAPTER_VTABLE* table) : CZelAdapter(card), _pTable(table), _nBusy(0) {}
    ~CZelUserAdapter() override;

    // Each calls the table's entry with this adapter's handle first. A
    // missing table or entry raises -33 with the operation's own name
    // ("CZelUserAdapter::Get"); a negative result is raised with that name,
    // except where said otherwise; 0 or more is returned.
    int OnNotify(int a, int b, CZelBase* related) override;
    // The value the entry stored (0 when it stored nothing); its return
    // value is ignored.
    int CompareWatches(const CZelAdapter& other) override;
    int CompareResources(const CZelAdapter& other) override;
    int Get(CZelBase* connection) override;
    int Put(CZelBase* connection) override;
    int BeginTransaction(CZelBase* connection) override;
    int EndTransaction(CZelBase* connection, int value) override;
    int Listen(CZelBase* connection) override;
    int ValidateProperties() override;
    // -13 is returned, not raised.
    int ValidateConnection(CZelBase* connection) override;
    // The value the entry stored (0 when it stored nothing), unless the
    // entry's result is negative.
    int CompareConnection(const CZelConnection& connection) override;

    // Calls of the table's entries in progress.
    int GetBusyCount() const override { return _nBusy.load(std::memory_order_acquire); }

    ZEL_ADAPTER_VTABLE* GetTable() const { return _pTable; }

private:
    // Raises the busy count for the length of one forwarded call.
    class CBusy {
    public:
        explicit CBusy(std::atomic<int>& count) : _count(count) { _count.fetch_add(1, std::memory_order_acq_rel); }
        ~CBusy() { _count.fetch_sub(1, std::memory_order_acq_rel); }
        CBusy(const CBusy&) = delete;
        CBusy& operator=(const CBusy&) = delete;

    private:
        std::atomic<int>& _count;
    };

    // The entry `member` of the table; -33 with `function` when there is no
    // table or the entry is empty.
    template <class F>
    F _Entry(F ZEL_ADAPTER_VTABLE::*member, const char* function) const {
        if (!_pTable || !(_pTable->*member)) ZelRaise(ZEL_E_NOT_SUPPORTED, function);
        return _pTable->*member;
    }

    ZEL_ADAPTER_VTABLE* _pTable;
    // Forwarded calls in progress: raised on entry to a table function,
    // lowered on its return. Written by the thread that uses the adapter,
    // read by any thread (an atomic, no lock).
    std::atomic<int> _nBusy;
};

#endif
