/*
 * Copies facets without knowing their class, compares them by id, and picks and words what a facet
 * list shows. Clone creates an object through the virtual NewOfClass and fills it through the
 * virtual Assign, where each class first lets its base copy its part. ShortListFacets returns
 * pointers borrowed from the given facets, so the result must not outlive them.
 */
#include <app/selector/facets.h>

#include <model/translation.h>

#include <algorithm>

std::unique_ptr<TCustomFacet> TCustomFacet::Clone() const
{
    auto copy = NewOfClass();
    copy->Assign(*this);
    return copy;
}

void TCustomFacet::Assign(const TCustomFacet& source)
{
    FacetName = source.FacetName;
    N = source.N;
    Checked = source.Checked;
}

void TExchangeFacet::Assign(const TCustomFacet& source)
{
    TCustomFacet::Assign(source);
    // A source without this field leaves the target's value as it is.
    if (const auto* other = dynamic_cast<const TExchangeFacet*>(&source))
        ExchangeId = other->ExchangeId;
}

void TIntIdFacet::Assign(const TCustomFacet& source)
{
    TExchangeFacet::Assign(source);
    if (const auto* other = dynamic_cast<const TIntIdFacet*>(&source))
        Id = other->Id;
}

void TStrIdFacet::Assign(const TCustomFacet& source)
{
    TExchangeFacet::Assign(source);
    if (const auto* other = dynamic_cast<const TStrIdFacet*>(&source))
        Id = other->Id;
}

// ExchangeId plays no part, and facets that have no Id never match, not even themselves.
bool SameFacetIds(const TCustomFacet& a, const TCustomFacet& b)
{
    const auto* strA = dynamic_cast<const TStrIdFacet*>(&a);
    const auto* strB = dynamic_cast<const TStrIdFacet*>(&b);
    if (strA && strB)
        return strA->Id == strB->Id;
    const auto* intA = dynamic_cast<const TIntIdFacet*>(&a);
    const auto* intB = dynamic_cast<const TIntIdFacet*>(&b);
    return intA && intB && intA->Id == intB->Id;
}

TFacetShortList ShortListFacets(const std::vector<std::unique_ptr<TCustomFacet>>& facets, bool brief, int briefMax)
{
    TFacetShortList list;
    list.Facets.reserve(facets.size());
    int ticked = 0;
    for (const auto& facet : facets) {
        list.Facets.push_back(facet.get());
        ticked += facet->Checked ? 1 : 0;
    }
    // Ticked facets come first, so the trimming below can stop at the first ticked one from the
    // end.
    std::stable_sort(list.Facets.begin(), list.Facets.end(), [](const TCustomFacet* a, const TCustomFacet* b) {
        if (a->Checked != b->Checked)
            return a->Checked;
        return a->N > b->N;
    });
    const int count = static_cast<int>(facets.size());
    // With 15 facets and a briefMax of 10, 2 ticked give 10 shown and 5 hidden; 12 ticked give 12
    // and 3. The numbers are the same outside brief mode, where the footer tells how many would
    // go.
    list.Shown = std::max(ticked, briefMax);
    if (brief)
        while (static_cast<int>(list.Facets.size()) > briefMax && !list.Facets.back()->Checked)
            list.Facets.pop_back();
    list.FooterVisible = list.Shown < count;
    list.Hidden = std::max(0, count - list.Shown);
    return list;
}

QString FacetFooterText(bool brief, int hidden)
{
    return brief ? TranslateText("Show more") + QStringLiteral(" (+%1)").arg(hidden)
                 : TranslateText("Show less") + QStringLiteral(" (-%1)").arg(hidden);
}

QString FacetEntryText(const TCustomFacet& facet)
{
    return QStringLiteral("%1 (%2)").arg(facet.FacetName).arg(facet.N);
}
