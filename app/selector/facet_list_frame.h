#pragma once

#include <app/selector/facets.h>

#include <QColor>
#include <QFrame>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QToolButton;

// One facet of the selector as a roll-out holding a check list of its values,
// each "name (count)". In brief mode it shows the ticked values and those
// with the most markets, with a footer that opens the full list. The owner
// adds facets and decides which two are the same value; the frame orders,
// trims, draws and ticks them. Entries stay in alphabetical order.
class TFacetListFrame : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFacetListFrame)

public:
    static constexpr int DefaultBriefMaxFacetCount = 10;
    static inline const QColor RollOutColor{0, 127, 192};
    static inline const QColor FooterColor{68, 85, 255};

    explicit TFacetListFrame(QWidget* parent = nullptr);
    ~TFacetListFrame() override;

    void SetCaption(const QString& caption);
    QString Caption() const;

    // Nested; the last EndUpdate rebuilds the list once.
    void BeginUpdate();
    void EndUpdate();

    // These work on the facets only; they do not rebuild.
    void AddFacet(std::unique_ptr<TCustomFacet> facet);
    void RemoveFacet(const TCustomFacet* facet);
    void DeleteFacet(int index);
    TCustomFacet* GetFacet(int index) const { return FFacets.at(static_cast<std::size_t>(index)).get(); }
    int FacetCount() const { return static_cast<int>(FFacets.size()); }
    // Empties the facets and rebuilds.
    void Clear();

    bool Brief() const { return FBrief; }
    void SetBrief(bool value);
    int BriefMaxFacetCount() const { return FBriefMaxFacetCount; }
    void SetBriefMaxFacetCount(int value);
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool value);

    // Without one no two facets match.
    TCheckFacetIdsEvent OnCheckFacetIds;
    // The user ticked or unticked an entry.
    std::function<void(TFacetListFrame* sender, QListWidgetItem* item)> OnClickCheck;

    // The copy of a facet an entry shows (owned by the frame).
    TCustomFacet* EntryFacet(const QListWidgetItem* item) const;
    // Re-measures the entries for the list's width.
    void Remeasure();

    QToolButton* btnRollOut;
    QListWidget* lstFacets;
    QFrame* plFooter;
    QLabel* lbShowMoreLess;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateList();
    bool Matches(const TCustomFacet& a, const TCustomFacet& b) const;
    void FitHeight();
    void UpdateRollOutLook();
    void UpdateFooterLook();
    void UpdateFooterVisible();

    int FInUpdateCounter = 0;
    std::vector<std::unique_ptr<TCustomFacet>> FFacets;
    std::unordered_map<const QListWidgetItem*, std::unique_ptr<TCustomFacet>> FEntryFacets;
    bool FBrief = true;
    int FBriefMaxFacetCount = DefaultBriefMaxFacetCount;
    bool FExpanded = true;
    bool FFooterWanted = false;
    bool FInRebuild = false;
    bool FInFooterLook = false;
    int FPrevWidth = -1;
};
