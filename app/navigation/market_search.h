#pragma once

#include <model/date_time.h>

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;
class TMyListBox2;
class TMyListItem;

// A list that owns its items, in order.
template <class TItem>
class TSearchItemList {
public:
    TItem* Add() { return Insert(Count()); }
    TItem* Insert(int index)
    {
        auto it = FItems.insert(FItems.begin() + index, std::make_unique<TItem>());
        return it->get();
    }
    int Count() const { return static_cast<int>(FItems.size()); }
    TItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    void Clear() { FItems.clear(); }
    std::vector<std::unique_ptr<TItem>>& Raw() { return FItems; }

private:
    std::vector<std::unique_ptr<TItem>> FItems;
};

// One market of an event found by the search.
class TMarketItem {
public:
    qint32 ExchangeId = 0;
    qint32 MarketId = 0;
    QString MarketName;
    QString BettingType;
    // Local; set for horse and greyhound racing markets only.
    TDateTime StartTime = 0;

    // "hh:nn name" when the market has a start, else the name.
    QString GetMarketName() const;
};
using TMarketList = TSearchItemList<TMarketItem>;

// One event found by the search, with the markets loaded for it.
class TEventItem {
public:
    qint32 EventId = 0;
    QString EventName;
    TDateTime EventDate = 0;
    QString CompetitionName;
    QString EventTypeName;
    TMarketList Markets;
    qint32 ExchangeId = 0;
};
using TEventList = TSearchItemList<TEventItem>;

inline constexpr char SearchDescrText[] = "Type in the search string:";
inline constexpr char SearchWaitText[] = "Please wait!\r\nSearching...";
inline constexpr char SearchLoadingText[] = "Please, wait!\r\nLoading markets...";
inline constexpr char SearchResultsText[] = "Search Results";

// The market search control: a search box and button, the path ("Search
// Results" and the open event) and the events found or the markets of one.
// It knows nothing of the exchange: the host answers its events.
class TMarketSearcher : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketSearcher)

public:
    using TMarketChangedEvent = std::function<void(TMarketSearcher* sender, TMarketItem* market)>;
    using TSearchEvent = std::function<void(TMarketSearcher* sender, const QString& text)>;
    using TLoadMarketsEvent = std::function<void(TMarketSearcher* sender, TEventItem* event)>;

    explicit TMarketSearcher(QWidget* parent = nullptr);
    ~TMarketSearcher() override;

    bool BeginSearch();
    void EndSearch();
    bool BeginLoadMarkets();
    void EndLoadMarkets();
    void Clear();
    bool SelectMarket(qint32 exchangeId, qint32 marketId);

    bool Active() const { return FActive; }
    void SetActive(bool value);
    TEventList& EventList() { return FEventList; }
    TEventItem* CurrentEvent() const { return FCurrentEvent; }
    bool InSearch() const { return FInSearch; }
    bool InLoadMarkets() const { return FInLoadMarkets; }

    QLineEdit* Edit() const { return FEdit; }
    QToolButton* SearchButton() const { return FSearchBtn; }
    TMyListBox2* TopList() const { return FTopList; }
    TMyListBox2* ResList() const { return FResList; }
    // The text a result row shows.
    static QString RowText(const TMyListItem* item);

    TMarketChangedEvent OnMarketChanged;
    TSearchEvent OnSearch;
    TLoadMarketsEvent OnLoadMarkets;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateButton();
    void UpdateLayout();
    void PlaceSearchBox();
    void ShowResults();
    void ShowWaitRow(const QString& text);
    void StartSearch();
    void ResListClick();
    void TopListClick();
    void ResListMeasureItem(TMyListItem* item, int clientWidth, int& height);
    void ResListDrawItem(TMyListItem* item, QPainter& painter, const QRect& rect);

    QWidget* FTopPanel = nullptr;
    QLabel* FDescrLabel = nullptr;
    QLineEdit* FEdit = nullptr;
    QToolButton* FSearchBtn = nullptr;
    QWidget* FPanel = nullptr;
    TMyListBox2* FTopList = nullptr;
    TMyListBox2* FResList = nullptr;
    TEventItem* FCurrentEvent = nullptr;
    TEventList FEventList;
    bool FInSearch = false;
    bool FInLoadMarkets = false;
    bool FActive = false;
};

// The search button's picture, drawn for the active look.
QPixmap SearchPicture(int size);

// The two exchange queries behind the search control: the text search (a
// client of its own per search) and the markets of one event (the shared
// client). Each runs on a worker; the answer is kept on the user-interface
// thread for the display step.
class TMarketSearchData {
public:
    using TExProc = std::function<void(std::exception_ptr)>;

    static constexpr int SearchTimeoutMs = 5000;
    static constexpr int SearchMaxResults = 100;
    static constexpr int EventMaxResults = 200;

    TMarketSearchData();
    ~TMarketSearchData();
    TMarketSearchData(const TMarketSearchData&) = delete;
    TMarketSearchData& operator=(const TMarketSearchData&) = delete;

    void AsyncSearch(const QString& searchStr, TExProc callback);
    void DisplaySearchRes(TMarketSearcher& searcher) const;
    void AsyncLoadMarkets(qint32 eventId, TExProc callback);
    void DisplayLoadMarketsRes(TMarketSearcher& searcher) const;

    // The request bodies.
    static QByteArray SearchParams(const QString& searchStr);
    static QByteArray LoadMarketsParams(qint32 eventId);

    // The last answers, for tests.
    const QString& SearchRes() const { return FSearchRes; }
    const QString& LoadMarketsRes() const { return FLoadMarketsRes; }
    void SetSearchRes(const QString& answer) { FSearchRes = answer; }
    void SetLoadMarketsRes(const QString& answer) { FLoadMarketsRes = answer; }

private:
    QString FSearchStr;
    TExProc FCallback;
    QString FSearchRes;
    qint32 FEventId = 0;
    TExProc FCallback2;
    QString FLoadMarketsRes;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};
