#ifndef ZEL_MAP_CARD_H
#define ZEL_MAP_CARD_H

// A card: one input or output of a map, bound to one tagCardInfo record. Its
// properties 200 to 219 read and write the record (attached fields and the
// card's mappers); it owns the adapter object that serves it, created on
// first need through the resource manager and dropped when the adapter type
// changes or the record is replaced.
//
// Three kinds: the cards of a map (bound to the map's own record copies),
// cards attached to a map over a record the host keeps, and stand-alone
// cards (zelCardCreate) that own an empty record and a bare map.
//
// No lock: a card is used on the thread that uses its map.

#include <array>

#include "props/object.h"
#include "util/zel_list.h"
#include "zel/zel_map.h"

class CZelMap;

// The card's property set and its names (ZEL_CARD_PROP_LIST): 20
// descriptors for ids 200 to 219, all named.
extern const std::array<int, ZEL_CARD_PROP_COUNT> gCardProps;
extern const std::array<ZEL_PROPNAME_ENTRY, ZEL_CARD_PROP_COUNT> gCardPropNames;

class CZelCard : public CZelObject {
public:
    // An unbound card; with `standAlone` not 0 it gets a zeroed record and a
    // bare map of its own and is bound to them (-10, or the bare map's
    // failures such as -29).
    explicit CZelCard(int standAlone = 0);
    // Destroys the adapter and every busy adapter (force 1), then, for a
    // stand-alone card, its bare map and its record.
    ~CZelCard() override;

    // Binds the card to `cardInfo` (not copied) with `map` as its parent:
    // -8 for a null record, -20 when already bound.
    void _Init(CZelMap& map, tagCardInfo* cardInfo);

    // The record; null until bound.
    tagCardInfo* GetCardInfo() const { return _pCardInfo; }
    // The record's adapter type (0 for an unbound card).
    int GetAdapterType() const { return _pCardInfo ? _pCardInfo->adapterType : 0; }
    // The adapter, created through the resource manager when there is none
    // (its status on failure). Never null on return.
    CZelObject* GetAdapter();
    // The adapter when there is one, without creating it.
    CZelObject* PeekAdapter() const { return _pAdapter; }
    // The map the card belongs to; -32 when it has none.
    CZelMap& GetMap() const;
    // 1 for an input card (bit 0 of the flags), else 0.
    int IsInput() const { return _pCardInfo && (_pCardInfo->flags & ZEL_CARD_FLAG_INPUT) ? 1 : 0; }
    int IsStandAlone() const { return _bStandAlone; }

    // Chooses another adapter type, by name (`adapterName` not null; -9 when
    // the adapter library knows no such name) or by number. The current
    // adapter is dropped when the type changes.
    void OverrideAdapter(const char* adapterName, int adapterType);

    void _EnsureAdapterLoaded();
    // Drops the adapter (force 0); one the resource manager refuses as busy
    // (-20) waits in the busy list until the card is destroyed.
    void _UnloadAdapter();
    // Copies the whole record over the card's record and drops the adapter.
    void _UpdateCardInfo(const tagCardInfo* cardInfo);

    // A card of a map changes only while its map does not run (-20).
    int ChangeStatus() const override;
    // Only a stand-alone card is destroyed by handle; a map's cards go with
    // their map (-20).
    int DestroyStatus() const override { return _bStandAlone || !_pCardInfo ? ZEL_OK : ZEL_E_ILLEGAL_CALL; }

    int IntegerMapper(int id, int set, int value) override;
    void TextMapper(int id, int set, CZelString<char>& text, const char* value) override;

    // The node of an attached card in its map's attached-card list; null for
    // other cards. Set by CZelMap::AttachCard.
    _ZELPOS* _GetPosition() const { return _pPosition; }
    void _SetPosition(_ZELPOS* position) { _pPosition = position; }

private:
    void _DestroyAdapters() noexcept;

    tagCardInfo* _pCardInfo;              // the bound record; owned only by a stand-alone card
    CZelObject* _pAdapter;                // owned; null when there is none
    _ZELPOS* _pPosition;                  // node in the map's attached-card list, or null
    int _bStandAlone;                     // 1: owns _pCardInfo and its bare map
    CZelList<CZelObject*> _busyAdapters;  // refused by the resource manager; destroyed with the card
};

#endif
