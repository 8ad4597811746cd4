#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The values of one facet of the market selector (a sport, a country, a
// competition, a market type) with their market counts. The facet lists copy
// facets by their own class, so each class is constructible without
// arguments and copies its own fields in Assign.

class TCustomFacet {
public:
    TCustomFacet() = default;
    virtual ~TCustomFacet() = default;
    TCustomFacet(const TCustomFacet&) = delete;
    TCustomFacet& operator=(const TCustomFacet&) = delete;

    // A new facet of this one's class holding its values.
    std::unique_ptr<TCustomFacet> Clone() const;
    // Copies the fields the source's class shares with this one's.
    virtual void Assign(const TCustomFacet& source);

    QString FacetName;
    int N = 0; // markets with this value
    bool Checked = false;

protected:
    virtual std::unique_ptr<TCustomFacet> NewOfClass() const { return std::make_unique<TCustomFacet>(); }
};

class TExchangeFacet : public TCustomFacet {
public:
    void Assign(const TCustomFacet& source) override;
    int ExchangeId = 0;

protected:
    std::unique_ptr<TCustomFacet> NewOfClass() const override { return std::make_unique<TExchangeFacet>(); }
};

// Sports (event type id) and competitions (competition id).
class TIntIdFacet : public TExchangeFacet {
public:
    void Assign(const TCustomFacet& source) override;
    int Id = 0;

protected:
    std::unique_ptr<TCustomFacet> NewOfClass() const override { return std::make_unique<TIntIdFacet>(); }
};

// Countries (country code) and market types (market type code).
class TStrIdFacet : public TExchangeFacet {
public:
    void Assign(const TCustomFacet& source) override;
    QString Id;

protected:
    std::unique_ptr<TCustomFacet> NewOfClass() const override { return std::make_unique<TStrIdFacet>(); }
};

// Whether two facets stand for the same value.
using TCheckFacetIdsEvent = std::function<bool(const TCustomFacet& a, const TCustomFacet& b)>;

// The selector's matcher: two id facets of the same class with equal ids
// (codes compared case-sensitively); facets of different classes never match.
bool SameFacetIds(const TCustomFacet& a, const TCustomFacet& b);

// What a facet list shows. In brief mode it aims at `briefMax` entries: the
// ticked facets first, then those with the most markets; a ticked facet is
// never dropped. Ties keep their order in the list.
struct TFacetShortList {
    std::vector<const TCustomFacet*> Facets; // in the order they were chosen
    int Shown = 0;  // the larger of the ticked count and briefMax
    int Hidden = 0; // facets not shown in brief mode: the footer's number
    bool FooterVisible = false;
};
TFacetShortList ShortListFacets(const std::vector<std::unique_ptr<TCustomFacet>>& facets, bool brief, int briefMax);

// "Show more (+n)" in brief mode, else "Show less (-n)", translated.
QString FacetFooterText(bool brief, int hidden);
// An entry's text: "name (count)".
QString FacetEntryText(const TCustomFacet& facet);
