#pragma once

#include <model/bets.h>

#include <QFrame>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

class QHeaderView;
class QPainter;
class QScrollArea;
class TAutoMarket;
class TMarketViewFrame;
class TMyListBox2;
class TMyListItem;
class TTradingPair;
class TTradingPairs;

// The texts of a trade's repeat line.
inline constexpr char TBRepeatTimeText[] = "Repeat %d time";
inline constexpr char TBRepeatTimesText[] = "Repeat %d times";

// The data of one list item: the pane's own copy of a market's trading pair
// and the identity of the market's pair it was copied from.
struct TPairInfo {
    std::unique_ptr<TTradingPair> FPair;
    quint64 FOrigPairId = 0;
    // What its row showed when last brought up to date (see ItemLook).
    QString FLook;
};

// One line of a pair's back or lay columns.
struct TTradingBetLine {
    double Odds = 0;
    double Stake = 0;
    bool Bold = false;
    bool Underline = false;
};

// The list of the "Trading Bets" page: the market's trading pairs with their
// back and lay bets, the offset bets waiting to close them and the repeat
// count of a repeating trade; pairs going against the user flash red once a
// second. The pane keeps copies only: the market's pairs are never changed
// here, and a pair is found again by its identity, never by its address.
class TTradingBetsFrame : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTradingBetsFrame)

public:
    // The header's sections: the selection, then odds and stake of the backs
    // and of the lays.
    static constexpr int SectionWidths[5] = {120, 46, 46, 46, 46};
    static constexpr int FlashIntervalMs = 1000;

    explicit TTradingBetsFrame(QWidget* parent = nullptr);
    ~TTradingBetsFrame() override;

    // Rebuilds the list from the market: items keep their places, new pairs
    // are appended, pairs gone from the market lose their items.
    void UpdateViewNew2(const std::shared_ptr<TAutoMarket>& market);

    bool Consolidated() const { return FConsolidated; }
    // A new value rebuilds the list from the market last shown.
    void SetConsolidated(bool value);

    // The selected item's copy of its pair; none without a selection.
    const TTradingPair* GetSelectedPair() const;
    // The identity of the market's pair behind the selected item, 0 without
    // a selection.
    quint64 GetSelectedOrigPairId() const;
    // The market's own pair behind the selected item, looked up among
    // `pairs` (the caller holds their lock); none when it is gone.
    TTradingPair* GetSelectedOrigPair(const TTradingPairs& pairs) const;
    // The selected pair has a matched (an unmatched) single bet; it is
    // profitable or closed. False without a selection.
    bool SelectedPairAnyMatched() const;
    bool SelectedPairAnyUnmatched() const;
    bool IsPairClosed() const;

    // Whether the pair is going against the user at the prices of the
    // market view's grid.
    bool IsPairAtRisk(const TTradingPair& pair) const;
    // Everything a pair's row shows but the selection and the flashing
    // phase: a refresh that changes no row's look repaints nothing.
    QString ItemLook(const TTradingPair& pair) const;
    // The flash phase: a pair at risk shows its name red while it is on.
    bool Highlight() const { return FHighlight; }
    // One tick of the flash timer.
    void Timer1Timer();

    // The lines of a pair's back and lay columns as they are drawn.
    std::vector<TTradingBetLine> BackLines(const TTradingPair& pair) const;
    std::vector<TTradingBetLine> LayLines(const TTradingPair& pair) const;
    // The height of one line of the list.
    int LineHeight() const;
    // The text of a trade's repeat line; empty for no repetition.
    static QString RepeatText(int count);

    int ItemCount() const;
    // The pair copy of an item.
    const TTradingPair* ItemPair(int index) const;

    QScrollArea* ScrollBox1 = nullptr;
    QWidget* plContent = nullptr;
    QHeaderView* HeaderControl1 = nullptr;
    TMyListBox2* ListBox1 = nullptr;
    QTimer Timer1;

signals:
    // A context menu was asked for over the list (at a global position),
    // after the item under it was selected or the selection cleared.
    void ContextPopup(const QPoint& globalPos);
    // The selected item or the list's focus changed.
    void SelectionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Relayout();
    void ListBox1MeasureItem(TMyListItem* item, int& height) const;
    void ListBox1CustomDrawItem(TMyListItem* item, QPainter& painter, const QRect& rect);
    TPairInfo* InfoOf(const TMyListItem* item) const;
    TPairInfo* SelectedInfo() const;
    void DeleteItem(int index);
    // The market view the pane sits in, none outside one.
    TMarketViewFrame* MarketViewFrame() const;
    // A single bet per price and matched state, stakes summed.
    static void Consolidate(const TSingleBets& source, TSingleBets& target);

    std::weak_ptr<TAutoMarket> FMarket;
    bool FConsolidated = false;
    bool FHighlight = false;
    TPendingBets FPendingBets;
};
