#pragma once

#include <model/persistent.h>

#include <QObject>
#include <QString>

// The market selector's choices: the start-time range, the going-in-play and
// in-play choices, the flag for markets with the user's bets, and the chosen
// facet values; and the named presets that keep a copy of them. The value
// names of the enumerations are written into files, so they are part of the
// format.

namespace SelectorTypes {
Q_NAMESPACE
// The radio buttons "Next 2 Hours", "Next 6 Hours", "Today", "Tomorrow",
// "This week", "Anytime".
enum TTimeRange { trNext2, trNext6, trToday, trTomorrow, trThisWeek, trAnytime };
Q_ENUM_NS(TTimeRange)
// The radio buttons "Both", "Yes", "No" of "Going In-play" and "In-play".
enum TBothYesNo { ynBoth, ynYes, ynNo };
Q_ENUM_NS(TBothYesNo)
// Sport (event type), country, competition, market type.
enum TFacetKind { fkEventType, fkCountry, fkCompetition, fkMarketType };
Q_ENUM_NS(TFacetKind)
// The in-play state of a listed market.
enum TInplayState { isNotGoingInplay, isGoingInplay, isInplay };
Q_ENUM_NS(TInplayState)
} // namespace SelectorTypes

using SelectorTypes::TBothYesNo;
using SelectorTypes::TFacetKind;
using SelectorTypes::TInplayState;
using SelectorTypes::TTimeRange;
using enum SelectorTypes::TBothYesNo;
using enum SelectorTypes::TFacetKind;
using enum SelectorTypes::TInplayState;
using enum SelectorTypes::TTimeRange;

// Whether the facet's value is a whole-number id (sports, competitions)
// rather than a code (countries, market types).
inline bool IsIntFacetKind(TFacetKind kind)
{
    return kind == fkEventType || kind == fkCompetition;
}

// One chosen facet value. The value is kept as text under ValueInt for the
// id kinds and under ValueStr for the code kinds; only that one is written.
class TFacetItem : public TCollectionItem, public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
    Q_PROPERTY(SelectorTypes::TFacetKind FacetKind READ FacetKind WRITE SetFacetKind)
    Q_PROPERTY(QString ValueStr READ ValueStr WRITE SetValueStr)
    Q_PROPERTY(QString ValueInt READ ValueInt WRITE SetValueInt)
    Q_PROPERTY(QString FacetText READ FacetText WRITE SetFacetText)

public:
    TFacetItem() = default;

    TFacetKind FacetKind() const { return FFacetKind; }
    void SetFacetKind(TFacetKind value) { FFacetKind = value; }
    const QString& ValueStr() const { return FValueStr; }
    void SetValueStr(const QString& value) { FValueStr = value; }
    const QString& ValueInt() const { return FValueInt; }
    void SetValueInt(const QString& value) { FValueInt = value; }
    // The chip's display text.
    const QString& FacetText() const { return FFacetText; }
    void SetFacetText(const QString& value) { FFacetText = value; }

    // ValueInt for the id kinds, ValueStr for the code kinds.
    QString Value() const { return IsIntFacetKind(FFacetKind) ? FValueInt : FValueStr; }
    // Puts `value` where the kind keeps it.
    void SetValue(const QString& value);

    bool IsPropertyStored(const TPropertyInfo& property) const override;
    using TStreamable::Assign;
    void Assign(const TStreamable& source) override;

private:
    TFacetKind FFacetKind = fkEventType;
    QString FValueStr;
    QString FValueInt;
    QString FFacetText;
};

class TFacets : public TStreamedCollection<TFacetItem> {
public:
    TFacetItem* GetItem(int index) const { return Items(index); }
    void SetItem(int index, const TFacetItem& value) { SetItems(index, value); }
    // Appends an item of `kind` with `value` and the chip text `text`.
    TFacetItem* AddFacet(TFacetKind kind, const QString& value, const QString& text = {});
};

// The choices of the selector. Every property is always written.
class TSearchParams : public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
    Q_PROPERTY(SelectorTypes::TTimeRange TimeRange READ TimeRange WRITE SetTimeRange)
    Q_PROPERTY(SelectorTypes::TBothYesNo GoingInplay READ GoingInplay WRITE SetGoingInplay)
    Q_PROPERTY(SelectorTypes::TBothYesNo Inplay READ Inplay WRITE SetInplay)
    Q_PROPERTY(bool MyBetsOnly READ MyBetsOnly WRITE SetMyBetsOnly)
    Q_PROPERTY(TStreamCollection* Facets READ FacetsCollection)

public:
    TSearchParams() = default;
    // Copies are values of their own, facets included.
    TSearchParams(const TSearchParams& other)
        : TStreamable()
    {
        Assign(other);
    }
    TSearchParams& operator=(const TSearchParams& other)
    {
        Assign(other);
        return *this;
    }

    TTimeRange TimeRange() const { return FTimeRange; }
    void SetTimeRange(TTimeRange value) { FTimeRange = value; }
    TBothYesNo GoingInplay() const { return FGoingInplay; }
    void SetGoingInplay(TBothYesNo value) { FGoingInplay = value; }
    TBothYesNo Inplay() const { return FInplay; }
    void SetInplay(TBothYesNo value) { FInplay = value; }
    bool MyBetsOnly() const { return FMyBetsOnly; }
    void SetMyBetsOnly(bool value) { FMyBetsOnly = value; }
    TFacets& Facets() { return FFacets; }
    const TFacets& Facets() const { return FFacets; }
    // Copies the items.
    void SetFacets(const TFacets& value) { FFacets.Assign(value); }

    using TStreamable::Assign;
    void Assign(const TStreamable& source) override;

private:
    TStreamCollection* FacetsCollection() { return &FFacets; }

    TTimeRange FTimeRange = trToday;
    TBothYesNo FGoingInplay = ynBoth;
    TBothYesNo FInplay = ynBoth;
    bool FMyBetsOnly = false;
    TFacets FFacets;
};

// Same choices and the same facets (kind, value and text) in the same order.
bool SameSearchParams(const TSearchParams& a, const TSearchParams& b);

// A named copy of the choices. Names are unique among the presets without
// regard to case; Selected marks the preset the selector shows.
class TPreset : public TCollectionItem, public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
    Q_PROPERTY(QString PresetName READ PresetName WRITE SetPresetName)
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)
    Q_PROPERTY(TStreamable* SearchParams READ SearchParamsObject)

public:
    TPreset() = default;

    const QString& PresetName() const { return FPresetName; }
    void SetPresetName(const QString& value) { FPresetName = value; }
    bool Selected() const { return FSelected; }
    void SetSelected(bool value) { FSelected = value; }
    TSearchParams& SearchParams() { return FSearchParams; }
    const TSearchParams& SearchParams() const { return FSearchParams; }
    // Copies `value` into the preset's own search parameters.
    void SetSearchParams(const TSearchParams& value) { FSearchParams.Assign(value); }

    using TStreamable::Assign;
    void Assign(const TStreamable& source) override;

private:
    TStreamable* SearchParamsObject() { return &FSearchParams; }

    QString FPresetName;
    bool FSelected = false;
    TSearchParams FSearchParams;
};

class TPresets : public TStreamedCollection<TPreset> {
public:
    TPreset* GetItem(int index) const { return Items(index); }
    void SetItem(int index, const TPreset& value) { SetItems(index, value); }
};

// Registers the classes of this file with the object streams (once, at
// start-up).
void RegisterSearchParamsClasses();

// ---- The selector's choices between openings ---------------------------------------

inline constexpr char SearchParamsFileName[] = "FacetedSearchParamsNew.dat";
// Read when the new file is absent; never written.
inline constexpr char OldSearchParamsFileName[] = "FacetedSearchParams.dat";
inline constexpr char SearchParamsContainerName[] = "Data";

// Reads `params` from "FacetedSearchParamsNew.dat" in `folder`, or from
// "FacetedSearchParams.dat" when that is absent. A missing file leaves the
// values as they are; an error while reading is ignored and keeps what was
// read before it.
void LoadSearchParams(TSearchParams& params, const QString& folder);
// Writes `params` to "FacetedSearchParamsNew.dat" in `folder`; false when it
// could not be written (the old file stays whole).
bool SaveSearchParams(const TSearchParams& params, const QString& folder);

// The program's choices between openings of the selector: made with the
// defaults on the first call and read from the user data folder.
TSearchParams& GlobalSearchParams();
// Whether GlobalSearchParams has made them in this run.
bool GlobalSearchParamsExist();
// Writes them into the user data folder (nothing when they do not exist);
// false when the file could not be written.
bool SaveGlobalSearchParams();
// Program end (and tests): frees them.
void FreeGlobalSearchParams();
