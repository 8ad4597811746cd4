#pragma once

#include <app/navigation/market_menu_item.h>
#include <model/persistent.h>

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class TMyListBox2;
class TMyListItem;
class QPainter;
class QRect;

// The betting type as My Markets files name it.
namespace MyMarketsFile {
Q_NAMESPACE
enum TBettingType : quint8 { mtUnknown, mtOdds, mtLine, mtRange, mtAHDouble, mtAHSingle, mtFixedOdds };
Q_ENUM_NS(TBettingType)
} // namespace MyMarketsFile

// One My Markets entry as "MyMarkets.dat" holds it: the published fields of a
// navigation node, in their order.
class TMyMarketEntry : public TCollectionItem, public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
    Q_PROPERTY(QString ItemName MEMBER ItemName)
    Q_PROPERTY(int ItemId MEMBER ItemId)
    Q_PROPERTY(int ProductId MEMBER ProductId)
    Q_PROPERTY(MyMarketsFile::TBettingType MarketType MEMBER MarketType)
    Q_PROPERTY(double GMTStartTime MEMBER GMTStartTime)
    Q_PROPERTY(QString Data MEMBER Data)
    Q_PROPERTY(QString FullMarketName MEMBER FullMarketName)

public:
    QString ItemName;
    int ItemId = 0;
    int ProductId = 0;
    MyMarketsFile::TBettingType MarketType = MyMarketsFile::mtUnknown;
    double GMTStartTime = 0;
    QString Data;
    QString FullMarketName;
};

class TMyMarketEntries : public TStreamedCollection<TMyMarketEntry> { };

// The My Markets collection as the stream's data object.
class TMyMarketsList : public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
    Q_PROPERTY(TStreamCollection* Items READ ItemsCollection)

public:
    TStreamCollection* ItemsCollection() { return &Items; }
    TMyMarketEntries Items;
};

// "MyMarkets.dat" as it is written: a container object named "Data" whose
// `Data` property is the collection itself ("Data = <...>"). Files written
// earlier hold it as "Data.Items = <...>" (TMyMarketsList) and are still read.
namespace MyMarketsFile {
// Written as the program's other object files are: "object Data: TObjectFile".
class TMyMarketsRoot : public TStreamable {
    Q_GADGET
    Q_CLASSINFO("StreamClassName", "TObjectFile")
    STREAMABLE_GADGET
    Q_PROPERTY(TStreamCollection* Data READ DataCollection)

public:
    QString StreamName() const override { return QStringLiteral("Data"); }
    TStreamCollection* DataCollection() { return &Entries; }
    TMyMarketEntries Entries;
};

// The fields of one entry, as plain values.
struct TEntryFields {
    QString ItemName;
    int ItemId = 0;
    int ProductId = 0;
    TBettingType MarketType = mtUnknown;
    double GMTStartTime = 0;
    QString Data;
    QString FullMarketName;
    bool operator==(const TEntryFields&) const = default;
};

// Reads the entries of a file in either form, in file order. Raises the
// stream's errors (EFOpenError, EReadError).
std::vector<TEntryFields> ReadEntries(const QString& fileName);
// Writes the entries in the current form, atomically.
void WriteEntries(const QString& fileName, const std::vector<TEntryFields>& entries);
// Entries without a market type or without a full name are not kept.
bool IsUsableEntry(const TEntryFields& entry);
} // namespace MyMarketsFile

// Where the contents list's scroll stood when a node was left.
struct TScrollData {
    QPoint FScrollPos;
    TNewBFMenuItem* FItem = nullptr;
};

inline constexpr char MarketMenuRootText[] = "All Markets";
inline constexpr char MarketMenuMyMarketsText[] = "My Markets";
inline constexpr char MarketMenuWaitText[] = "Please wait.\r\nLoading menu items...";
inline constexpr char MyMarketsFileName[] = "MyMarkets.dat";
inline constexpr char MyMarketsBadSuffix[] = ".bad";

// The market navigation control: the path from "All Markets" to the node on
// show, that node's contents, and a "My Markets" button below them. Clicking
// a container opens it; clicking a market tells the host. It owns the tree
// and the user's My Markets, kept in "MyMarkets.dat".
class TMarketMenu3 : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketMenu3)

public:
    using TMarketChangedEvent = std::function<void(TMarketMenu3* sender, TNewBFMenuItem* marketItem)>;
    using TNotifyEvent = std::function<void(TMarketMenu3* sender)>;

    // The remove button of a My Markets row at 96 dpi.
    static constexpr int RemoveButtonSize96 = 20;

    explicit TMarketMenu3(QWidget* parent = nullptr);
    ~TMarketMenu3() override;

    bool BeginRefreshMarkets();
    void EndRefreshMarkets();
    void Clear();
    bool SelectMarket(qint32 exchangeId, qint32 marketId);

    void AddMyMarket(const QString& marketTitle, qint32 marketId, qint32 productId, TBettingType marketType,
                     TDateTime gmtStartTime, const QString& fullMarketName, const QString& data);
    void RemoveMyMarket(qint32 marketId, qint32 productId);
    bool IsInMyMarkets(qint32 marketId, qint32 productId) const;
    void ClearMyMarkets();
    // Raises the stream's error when the file cannot be written.
    void SaveMyMarkets();
    int GetMyMarketCount() const;
    bool IsMyMarketsBranch() const;
    TNewBFMenuItem* GetTopMarket(qint32 eventId, qint32 productId) const;

    bool SortMyMarkets() const { return FSortMyMarkets; }
    void SetSortMyMarkets(bool value);
    bool RestorePath() const { return FRestorePath; }
    void SetRestorePath(bool value) { FRestorePath = value; }

    TNewBFMenuItem* RootItem() const { return FRootItem.get(); }
    TNewBFMenuItem* CurrentNode() const { return FCurrentNode; }
    TNewBFMenuItem* MyMarketsItem() const { return FMyMarketsItem; }
    bool InRefreshMarketList() const { return FInRefreshMarketList; }
    bool InMyMarkets() const { return FInMyMarkets; }

    // The current file in `dataFolder` and the older copy in `programFolder`
    // (the user data folder and the program's folder unless set).
    void SetMyMarketsFolders(const QString& dataFolder, const QString& programFolder);
    QString MyMarketsFile() const;
    QString OldMyMarketsFile() const;

    // The three lists, for the host and the tests.
    TMyListBox2* TopList() const { return FTopList; }
    TMyListBox2* MarketList() const { return FMarketList; }
    TMyListBox2* MyMarketsButton() const { return FMyMarketsDummy; }
    // Where the remove button of a contents row is, in the list's viewport.
    QRect RemoveButtonRect(int row) const;

    TMarketChangedEvent OnMarketChanged;
    TNotifyEvent OnRemoveMyMarket;
    TNotifyEvent OnLoadCurrentNode;
    // The node on show or the My Markets branch changed (the host's commands
    // follow it).
    TNotifyEvent OnStateChanged;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateLayout();
    void FillMarketList();
    void PostScrollRequest();
    void ScrollRequest();
    void LoadMyMarkets();
    void SetMyMarketsEntries(const std::vector<MyMarketsFile::TEntryFields>& entries);
    std::vector<MyMarketsFile::TEntryFields> MyMarketsEntries() const;
    // `mine` (this copy's list) merged with the file's.
    std::vector<MyMarketsFile::TEntryFields> MergedMyMarkets(
        const std::vector<MyMarketsFile::TEntryFields>& mine) const;
    void SortMyMarketsBranch();
    void MyMarketsChanged();
    // Fills the list with My Markets again, scrolled to `scrollPos` (where
    // the user left it before the entries changed).
    void RefillMyMarkets(QPoint scrollPos);
    void SetCurrent(TNewBFMenuItem* node);
    void StateChanged();
    bool IsInsideButton(int row, QPoint pos) const;
    int BadgeWidth(QPainter& painter);
    int RemoveButtonWidth() const { return FButtonSize; }

    void MarketListMeasureItem(TMyListItem* item, int clientWidth, int& height);
    void MarketListDrawItem(TMyListItem* item, QPainter& painter, const QRect& rect);
    void TopListMeasureItem(TMyListItem* item, int clientWidth, int& height);
    void TopListDrawItem(TMyListItem* item, QPainter& painter, const QRect& rect);
    void ButtonMeasureItem(TMyListItem* item, int clientWidth, int& height);
    void ButtonDrawItem(TMyListItem* item, QPainter& painter, const QRect& rect);
    void MarketListClick();
    void TopListClick();
    void MyMarketsClick();

    TMyListBox2* FTopList = nullptr;
    TMyListBox2* FMarketList = nullptr;
    TMyListBox2* FMyMarketsDummy = nullptr;
    std::unique_ptr<TNewBFMenuItem> FRootItem;
    TNewBFMenuItem* FMyMarketsItem = nullptr;
    TNewBFMenuItem* FCurrentNode = nullptr;
    bool FInRefreshMarketList = false;
    qint32 FLastMarketId = 0;
    qint32 FLastProductId = 0;
    bool FInMyMarkets = false;
    bool FSortMyMarkets = true;
    int FTextWidth = 0;
    bool FSkipWMUser = false;
    int FClickedBtnIdx = -1;
    bool FMousePtrInBtn = false;
    std::vector<TScrollData> FScrollDataStack;
    TNewBFMenuItem* FLastAllMarketsNode = nullptr;
    bool FRestorePath = false;
    int FButtonSize = RemoveButtonSize96;
    QString FDataFolder;
    QString FProgramFolder;
    // This copy's own changes since it last read or wrote the file (market
    // number, exchange id): a save applies them to what the file holds then,
    // so that another running copy's changes survive it.
    std::set<std::pair<qint32, qint32>> FMyMarketsAdded;
    std::set<std::pair<qint32, qint32>> FMyMarketsRemoved;
};

// The height of `text` laid out by DrawMultiLineText in `width`, at the
// resolution of `widget`.
int MeasureMultiLineText(const QWidget* widget, const QFont& font, const QString& text, int width);
// The colours of a path row's gradient, top and bottom, in the active look.
void PathRowColors(QColor& top, QColor& bottom);
// Draws a path row as the navigation and the search draw them.
void DrawPathRow(QPainter& painter, const QRect& rect, const QString& text, bool last, bool extendFrame,
                 const QFont& font);
// The height of a path row's wrapped text at `width`, + 6.
int PathRowHeight(const QFont& font, const QString& text, int width, bool bold);
// The badge box of a market row.
void DrawBadge(QPainter& painter, const QRect& rect, const QString& letter, int badgeWidth);
// The width of "W" in bold + 4.
int MeasureBadgeWidth(const QFont& font);
