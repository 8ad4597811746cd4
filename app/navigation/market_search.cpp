/*
 * Finds betting events by text and shows them in a widget that steps from the events found to the
 * markets of one event. A typed search or a click on an event goes out through the control's
 * callbacks. The host is expected to bracket each query with BeginSearch and EndSearch, or
 * BeginLoadMarkets and EndLoadMarkets, and in between to pass the kept answer to the matching
 * display method, which fills the control's event list. Result rows hold raw pointers into that
 * list, so rows have to go before the objects they point at. Queries run on a worker, and a
 * lifetime token guards the way back.
 */
#include "app/navigation/market_search.h"
#include <exchange/api_json.h>

#include <app/navigation/market_menu.h>
#include <exchange/betfair_api.h>
#include <exchange/bf_api_exception.h>
#include <exchange/exchange_api.h>
#include <model/betting_math.h>
#include <model/date_utils.h>
#include <model/exception.h>
#include <model/format_settings.h>
#include <model/main_thread_notify.h>
#include <model/theme_probe.h>
#include <model/translation.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/my_list_box2.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using nlohmann::json;

constexpr int TopPanelHeight = 50;
constexpr int EditHeight = 21;
constexpr int ButtonGap = 8;

// A result row holds an event or a market; the wait rows hold neither.
struct TRowData {
    TEventItem* Event = nullptr;
    TMarketItem* Market = nullptr;
};

// Undoes EventData and MarketData. A null item or a row without data gives two null pointers,
// which callers take as a plain text row.
TRowData RowDataOf(const TMyListItem* item)
{
    TRowData result;
    if (!item || !item->Data())
        return result;
    // The low bit tells a market from an event.
    const auto value = reinterpret_cast<quintptr>(item->Data());
    // The mask removes the tag before the pointer is used: a stored 0x1001 is the market at
    // 0x1000, while a stored 0x1000 is an event.
    if (value & 1)
        result.Market = reinterpret_cast<TMarketItem*>(value & ~quintptr(1));
    else
        result.Event = reinterpret_cast<TEventItem*>(value);
    return result;
}

void* EventData(TEventItem* event)
{
    return event;
}

// Tags the pointer by setting its low bit. That bit is free because a TMarketItem holds 32-bit
// integers and so never starts at an odd address. The result must not be used as a pointer until
// RowDataOf has removed the tag.
void* MarketData(TMarketItem* market)
{
    return reinterpret_cast<void*>(reinterpret_cast<quintptr>(market) | 1);
}

// Trims blanks and control characters from both ends.
QString TrimControls(const QString& text)
{
    // Text of nothing but blanks ends with start equal to end and gives an empty string, which
    // UpdateButton takes as nothing to search for. Characters above 0x20, such as a no-break
    // space, are kept.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= 0x20)
        ++start;
    while (end > start && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(start, end - start);
}

// Builds "name | date", then a second line with event type and competition. Empty parts are left
// out, and with both empty there is no second line. ResListDrawItem relies on this shape: it cuts
// at the first CR LF and the first bar to find the name.
QString EventText(const TEventItem& event)
{
    QString text = event.EventName + QStringLiteral(" | ") +
                   FormatDateTime(QStringLiteral("d mmm yy, hh:nn"), event.EventDate,
                                  GetEnglishSettings().FormatSettings());
    QStringList second;
    if (!event.EventTypeName.isEmpty())
        second << event.EventTypeName;
    if (!event.CompetitionName.isEmpty())
        second << event.CompetitionName;
    if (!second.isEmpty())
        text += QStringLiteral("\r\n") + second.join(QStringLiteral(" | "));
    return text;
}

// Raises on empty text, stray characters and values outside 32 bits, so a malformed id cannot pass
// as 0.
qint32 ToInt(const QString& text)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

// A missing key and a value that is not a string both give an empty string, so optional fields of
// an answer need no check by the caller.
QString TextAt(const json& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Accepts an id written as a number or as text: 123 and "123" both give 123. A missing key or
// another type gives 0, but text that is not a number raises through ToInt.
qint32 IdAt(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end())
        return 0;
    if (it->is_number_integer())
        return static_cast<qint32>(it->get<qint64>());
    if (it->is_string())
        return ToInt(QString::fromStdString(it->get<std::string>()));
    return 0;
}

const json& ObjectAt(const json& object, const char* key)
{
    // The function returns a reference, so the fallback must outlive the call; hence the static.
    // Lookups can then be chained: a missing "competition" yields the empty object, whose "name"
    // reads as an empty string.
    static const json empty = json::object();
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : empty;
}

// "1.234" -> 1 and 234; anything else raises.
void SplitMarketId(const QString& marketId, qint32& exchangeId, qint32& marketNumber)
{
    // Without a point the number part becomes an empty string, so ToInt raises even when the text
    // is a valid integer.
    const qsizetype point = marketId.indexOf(QLatin1Char('.'));
    exchangeId = ToInt(point < 0 ? marketId : marketId.left(point));
    marketNumber = ToInt(point < 0 ? QString() : marketId.mid(point + 1));
}

// Dates are compared as whole milliseconds, so two that differ only by floating-point noise count
// as equal and the sorts go on to the name.
qint64 Ms(TDateTime value)
{
    return qRound64(value * MSecsPerDay);
}

const char* const BettingTypes = R"("ODDS", "ASIAN_HANDICAP_DOUBLE_LINE", "ASIAN_HANDICAP_SINGLE_LINE")";
const char* const Projection =
    R"("marketProjection":["COMPETITION", "EVENT", "EVENT_TYPE", "MARKET_DESCRIPTION", "MARKET_START_TIME"])";

} // namespace

// An unset start is 0 and fails the test, leaving the bare name. A start at five past nine gives
// "09:05 name". The name is filled in last, so a percent sign with a digit inside it is not taken
// for a place marker.
QString TMarketItem::GetMarketName() const
{
    if (StartTime > 2000.0) {
        const TDateTimeParts parts = DecodeDateTime(StartTime);
        return QStringLiteral("%1:%2 %3")
            .arg(parts.Hour, 2, 10, QLatin1Char('0'))
            .arg(parts.Minute, 2, 10, QLatin1Char('0'))
            .arg(MarketName);
    }
    return MarketName;
}

// Draws a ring with a handle, all in proportion to the size. At 17 pixels the pen is 17 / 8 =
// 2.125 wide and the radius 5.1; below 12 pixels the pen stays at 1.5 so the lines do not fade.
QPixmap SearchPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = IsDarkTheme() ? QColor(0xE0, 0xE0, 0xE0) : QColor(0x30, 0x40, 0x50);
    const qreal pen = std::max<qreal>(1.5, size / 8.0);
    painter.setPen(QPen(ink, pen, Qt::SolidLine, Qt::RoundCap));
    const qreal radius = size * 0.3;
    const QPointF centre(size * 0.42, size * 0.42);
    painter.drawEllipse(centre, radius, radius);
    // An offset of 0.72 radius on both axes is about 1.02 radius along the diagonal, so the handle
    // starts on the ring instead of inside it.
    painter.drawLine(QPointF(centre.x() + radius * 0.72, centre.y() + radius * 0.72),
                     QPointF(size * 0.88, size * 0.88));
    return pixmap;
}

// ---- The control -------------------------------------------------------------------------------

TMarketSearcher::TMarketSearcher(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MarketSearcher1"));
    resize(100, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FTopPanel = new QWidget(this);
    FTopPanel->setObjectName(QStringLiteral("FTopPanel"));
    FTopPanel->setFixedHeight(ScaleToScreenDPI(TopPanelHeight));
    FDescrLabel = new QLabel(TranslateText(SearchDescrText), FTopPanel);
    FDescrLabel->setObjectName(QStringLiteral("FDescrLabel"));
    FDescrLabel->move(0, 4);
    // The label takes its size here because PlaceSearchBox puts the edit and the button below its
    // bottom edge; these three are placed by hand, not by a layout.
    FDescrLabel->adjustSize();
    FEdit = new QLineEdit(FTopPanel);
    FEdit->setObjectName(QStringLiteral("FEdit"));
    FSearchBtn = new QToolButton(FTopPanel);
    FSearchBtn->setObjectName(QStringLiteral("FSearchBtn"));
    FSearchBtn->setAutoRaise(true);
    const int buttonSize = ScaleToScreenDPI(EditHeight);
    FSearchBtn->setIcon(QIcon(SearchPicture(buttonSize - 4)));
    FSearchBtn->setIconSize(QSize(buttonSize - 4, buttonSize - 4));
    FPanel = new QWidget(this);
    FPanel->setObjectName(QStringLiteral("FPanel"));
    auto* panel = new QVBoxLayout(FPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);
    FTopList = new TMyListBox2(FPanel);
    FTopList->setObjectName(QStringLiteral("FTopList"));
    // No scroll bar is needed, since UpdateLayout fixes this list's height to the sum of its rows.
    FTopList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FResList = new TMyListBox2(FPanel);
    FResList->setObjectName(QStringLiteral("FResList"));
    panel->addWidget(FTopList);
    panel->addWidget(FResList, 1);
    layout->addWidget(FTopPanel);
    layout->addWidget(FPanel, 1);

    // The last row is measured and drawn differently from those above it, so both handlers work
    // out "last" the same way. They have to be set before the UpdateLayout call below, which
    // measures the rows.
    FTopList->OnMeasureItem = [](TMyListBox2* list, TMyListItem* item, int width, int& height) {
        const bool last = list->Items().IndexOf(item) == list->Items().Count() - 1;
        height = PathRowHeight(list->font(), item->Text(), width, last);
    };
    FTopList->OnCustomDrawItem = [](TMyListBox2* list, TMyListItem* item, QPainter& painter, const QRect& rect) {
        const bool last = list->Items().IndexOf(item) == list->Items().Count() - 1;
        painter.fillRect(rect, list->palette().color(QPalette::Base));
        DrawPathRow(painter, rect, item->Text(), last, !last, list->font());
    };
    FTopList->OnClick = [this](TMyListBox2*) { TopListClick(); };
    FResList->OnMeasureItem = [this](TMyListBox2*, TMyListItem* item, int width, int& height) {
        ResListMeasureItem(item, width, height);
    };
    FResList->OnCustomDrawItem = [this](TMyListBox2*, TMyListItem* item, QPainter& painter, const QRect& rect) {
        ResListDrawItem(item, painter, rect);
    };
    FResList->OnClick = [this](TMyListBox2*) { ResListClick(); };
    FResList->viewport()->installEventFilter(this);
    connect(FEdit, &QLineEdit::textChanged, this, [this] { UpdateButton(); });
    // Enter obeys the button's state, so it cannot start a search that a click could not.
    connect(FEdit, &QLineEdit::returnPressed, this, [this] {
        if (FSearchBtn->isEnabled())
            StartSearch();
    });
    connect(FSearchBtn, &QToolButton::clicked, this, [this] { StartSearch(); });
    PlaceSearchBox();
    UpdateButton();
    UpdateLayout();
}

// The child lists are deleted by the QWidget destructor, after FEventList is gone. Detaching the
// filter and emptying the lists here keeps them from calling back or holding dead pointers in
// between.
TMarketSearcher::~TMarketSearcher()
{
    FResList->viewport()->removeEventFilter(this);
    // The rows point at the events.
    FResList->Items().Clear();
    FTopList->Items().Clear();
}

void TMarketSearcher::SetActive(bool value)
{
    FActive = value;
    UpdateButton();
}

// Keeps the button in step with four conditions: no search running, text that is not blank, an
// enabled control and an active one. Whatever changes one of them has to call this. FActive starts
// false, so the button stays off until SetActive(true).
void TMarketSearcher::UpdateButton()
{
    FSearchBtn->setEnabled(!FInSearch && !TrimControls(FEdit->text()).isEmpty() && isEnabled() && FActive);
}

void TMarketSearcher::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // UpdateButton disables the button explicitly while the control is disabled, and Qt does not
    // undo that when the parent is enabled again, so the state is worked out anew.
    if (event->type() == QEvent::EnabledChange)
        UpdateButton();
    if (event->type() == QEvent::FontChange) {
        FTopList->setFont(font());
        FResList->setFont(font());
        UpdateLayout();
    }
}

bool TMarketSearcher::eventFilter(QObject* watched, QEvent* event)
{
    // Row heights follow the list's own width, known only once laid out.
    if (watched == FResList->viewport() && event->type() == QEvent::Resize &&
        static_cast<QResizeEvent*>(event)->oldSize().width() != static_cast<QResizeEvent*>(event)->size().width())
        UpdateLayout();
    return QWidget::eventFilter(watched, event);
}

void TMarketSearcher::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceSearchBox();
    UpdateLayout();
}

// With scaling at 1 and a panel 100 wide, the button takes x 79 to 99 and the edit gets 100 - 21 -
// 8 = 71. In a very narrow panel the edit shrinks to 0 instead of going negative.
void TMarketSearcher::PlaceSearchBox()
{
    const int size = ScaleToScreenDPI(EditHeight);
    // QRect::bottom() is the last pixel row inside the label, hence the extra 1.
    const int top = FDescrLabel->geometry().bottom() + 1 + ScaleToScreenDPI(4);
    const int width = FTopPanel->width() > 0 ? FTopPanel->width() : this->width();
    FSearchBtn->setGeometry(width - size, top, size, size);
    FEdit->setGeometry(0, top, std::max(0, width - size - ScaleToScreenDPI(ButtonGap)), size);
}

// Rebuilds the path rows from FCurrentEvent and measures both lists again. It reads the event
// through that pointer, so FCurrentEvent must be null or point into FEventList on every call.
void TMarketSearcher::UpdateLayout()
{
    FTopList->Items().Clear();
    FTopList->Items().Add()->SetText(TranslateText(SearchResultsText));
    if (FCurrentEvent) {
        TMyListItem* row = FTopList->Items().Add();
        row->SetText(EventText(*FCurrentEvent));
        // Data marks this as the event row. The heading row has none, and TopListClick tells the
        // two apart by that.
        row->SetData(FCurrentEvent);
    }
    FTopList->RemeasureItems();
    int height = 0;
    for (int i = 0; i < FTopList->Items().Count(); ++i)
        height += FTopList->Items().Items(i)->ItemHeight();
    FTopList->setFixedHeight(height);
    FResList->RemeasureItems();
}

// Fills the result list from FCurrentEvent: its markets when an event is open, otherwise all
// events found. The rows carry only pointers; their text is made by RowText when they are measured
// or drawn.
void TMarketSearcher::ShowResults()
{
    // Painting is held back while the rows are replaced, so the half-filled list is not shown.
    FResList->setUpdatesEnabled(false);
    FResList->Items().Clear();
    if (FCurrentEvent) {
        for (int i = 0; i < FCurrentEvent->Markets.Count(); ++i)
            FResList->Items().Add()->SetData(MarketData(FCurrentEvent->Markets.Items(i)));
    } else {
        for (int i = 0; i < FEventList.Count(); ++i)
            FResList->Items().Add()->SetData(EventData(FEventList.Items(i)));
    }
    FResList->setUpdatesEnabled(true);
    UpdateLayout();
}

// The row has text but no data, so RowDataOf finds neither event nor market and a click on it does
// nothing.
void TMarketSearcher::ShowWaitRow(const QString& text)
{
    FResList->Items().Clear();
    FResList->Items().Add()->SetText(text);
    UpdateLayout();
}

// Returns false when a search is already running, and the caller should then not start another. On
// success the old results are gone and the wait row is showing.
bool TMarketSearcher::BeginSearch()
{
    if (FInSearch)
        return false;
    FInSearch = true;
    try {
        UpdateButton();
        // The order matters: the open event is forgotten and the rows removed before the events
        // are destroyed, because ShowWaitRow goes through UpdateLayout, which would otherwise read
        // a destroyed event.
        FCurrentEvent = nullptr;
        FResList->Items().Clear();
        FEventList.Clear();
        ShowWaitRow(TranslateText(SearchWaitText));
    } catch (...) {
        // Without this reset an exception would leave the flag set, and each later search would be
        // turned away.
        FInSearch = false;
        throw;
    }
    return true;
}

// Apart from BeginSearch's own failure path, only this lifts the search lock, so a failed query
// has to end here too. It shows whatever events the list holds, possibly none.
void TMarketSearcher::EndSearch()
{
    FInSearch = false;
    UpdateButton();
    FCurrentEvent = nullptr;
    ShowResults();
}

// Unlike BeginSearch it keeps the events and FCurrentEvent, since DisplayLoadMarketsRes puts the
// markets into the open event. Returns false while a load is already running.
bool TMarketSearcher::BeginLoadMarkets()
{
    if (FInLoadMarkets)
        return false;
    FInLoadMarkets = true;
    try {
        ShowWaitRow(TranslateText(SearchLoadingText));
    } catch (...) {
        FInLoadMarkets = false;
        throw;
    }
    return true;
}

// FCurrentEvent is left as it is, so ShowResults lists the markets just loaded. If it was reset in
// the meantime, the events are listed instead.
void TMarketSearcher::EndLoadMarkets()
{
    FInLoadMarkets = false;
    ShowResults();
}

void TMarketSearcher::Clear()
{
    FEdit->clear();
    FResList->Items().Clear();
    // Reset before the events are destroyed, as the UpdateLayout call below reads through it.
    FCurrentEvent = nullptr;
    FEventList.Clear();
    UpdateLayout();
}

// Looks only at the rows now shown, so it finds a market only while its event is open. Both ids
// must match. With no match the selection is removed and false returned.
bool TMarketSearcher::SelectMarket(qint32 exchangeId, qint32 marketId)
{
    bool found = false;
    for (int i = 0; i < FResList->Items().Count(); ++i) {
        TMyListItem* row = FResList->Items().Items(i);
        const TRowData rowData = RowDataOf(row);
        if (rowData.Market && rowData.Market->MarketId == marketId && rowData.Market->ExchangeId == exchangeId) {
            row->SetSelected(true);
            // Scrolling waits for the event loop. The selected row is looked up at that time, not
            // captured, because the rows may have been replaced by then; with this as context the
            // call is dropped if the control is destroyed first.
            QMetaObject::invokeMethod(
                this, [this] { FResList->MakeVisible(FResList->Selected(), true); }, Qt::QueuedConnection);
            found = true;
            break;
        }
    }
    if (!found)
        FResList->SetSelected(nullptr);
    FResList->viewport()->update();
    return found;
}

void TMarketSearcher::StartSearch()
{
    if (OnSearch)
        OnSearch(this, TrimControls(FEdit->text()));
}

// A click on the heading goes back from the markets to the events. The event row carries data and
// is ignored, as is any click while a query is running.
void TMarketSearcher::TopListClick()
{
    const TMyListItem* row = FTopList->Selected();
    if (!row || row->Data() || FInSearch || FInLoadMarkets)
        return;
    FCurrentEvent = nullptr;
    ShowResults();
}

void TMarketSearcher::ResListClick()
{
    if (FInSearch || FInLoadMarkets)
        return;
    const TRowData rowData = RowDataOf(FResList->Selected());
    if (rowData.Event) {
        // Set before OnLoadMarkets is called, because DisplayLoadMarketsRes finds its target
        // through CurrentEvent().
        FCurrentEvent = rowData.Event;
        // Markets loaded earlier are shown again without a query. An event whose list is still
        // empty is asked for each time it is opened.
        if (rowData.Event->Markets.Count() > 0)
            ShowResults();
        else if (OnLoadMarkets)
            OnLoadMarkets(this, rowData.Event);
        else
            ShowResults();
    } else if (rowData.Market && OnMarketChanged) {
        OnMarketChanged(this, rowData.Market);
    }
}

QString TMarketSearcher::RowText(const TMyListItem* item)
{
    const TRowData rowData = RowDataOf(item);
    if (rowData.Event)
        return EventText(*rowData.Event);
    if (rowData.Market)
        return rowData.Market->GetMarketName();
    return item ? item->Text() : QString();
}

// The text width has to match ResListDrawItem, which takes 2 off the left, 1 off the right and the
// badge for a market. With a width of 200 and a badge of 20, a market's text wraps at 177 and an
// event's at 197.
void TMarketSearcher::ResListMeasureItem(TMyListItem* item, int clientWidth, int& height)
{
    const TRowData rowData = RowDataOf(item);
    const int badge = rowData.Market ? MeasureBadgeWidth(FResList->font()) : 0;
    height = MeasureMultiLineText(FResList, FResList->font(), RowText(item), clientWidth - 2 - badge - 1) + 5;
}

void TMarketSearcher::ResListDrawItem(TMyListItem* item, QPainter& painter, const QRect& rect)
{
    // The painter arrives with the row's background in its brush and the text colour in its pen;
    // both are read before the drawing below changes them.
    const QColor background = painter.brush().color();
    const QColor textColor = painter.pen().color();
    const QColor base = FResList->palette().color(QPalette::Base);
    painter.fillRect(rect, base);
    const TRowData rowData = RowDataOf(item);
    const QString text = RowText(item);
    QRect textRect = rect.adjusted(2, 0, -1, 0);
    // A text row, such as the wait message, gets no frame and is only centred vertically.
    if (!rowData.Event && !rowData.Market) {
        const int height = MeasureMultiLineText(FResList, painter.font(), text, textRect.width());
        painter.setPen(FResList->palette().color(QPalette::Text));
        DrawMultiLineText(painter, text,
                          QRect(textRect.left(), rect.top() + (rect.height() - height) / 2, textRect.width(), height),
                          true);
        return;
    }
    painter.setPen(Qt::gray);
    painter.setBrush(background);
    // The frame starts one pixel above the row, so its top line falls on the bottom line of the
    // row before and neighbours share a single border.
    painter.drawRect(QRect(rect.left(), rect.top() - 1, rect.width() - 1, rect.height()));
    if (rowData.Market) {
        const int badge = MeasureBadgeWidth(painter.font());
        textRect.setRight(textRect.right() - badge);
        painter.save();
        // "O" marks odds markets and "H" everything else, which for the types asked for in
        // BettingTypes means the two handicap kinds. Saving and restoring the painter keeps the
        // badge's settings away from the text.
        DrawBadge(painter, rect, rowData.Market->BettingType == QLatin1String("ODDS") ? QStringLiteral("O")
                                                                                   : QStringLiteral("H"),
                  badge);
        painter.restore();
    }
    const int height = MeasureMultiLineText(FResList, painter.font(), text, textRect.width());
    // Measuring added 5 pixels, so in a row of that height the text starts 5 / 2 = 2 below the top
    // and leaves 3 underneath.
    const QRect block(textRect.left(), rect.top() + (rect.height() - height) / 2, textRect.width(), height);
    if (rowData.Market) {
        painter.setPen(textColor);
        DrawMultiLineText(painter, text, block, true);
        return;
    }
    // An event: the name in the link colour, its date and names in gray.
    const bool selected = item == FResList->Selected();
    const QColor gray = selected ? textColor : ReadableOn(QColor(Qt::gray), background);
    painter.setPen(gray);
    DrawMultiLineText(painter, text, block, true);
    // "A v B | 5 Jan 24, 15:00" followed by a second line gives the name "A v B".
    const qsizetype lineEnd = text.indexOf(QStringLiteral("\r\n"));
    const QString first = lineEnd < 0 ? text : text.left(lineEnd);
    const qsizetype bar = first.indexOf(QLatin1Char('|'));
    const QString name = (bar < 0 ? first : first.left(bar)).trimmed();
    // The name is redrawn over the gray in its own colour when it sits on
    // the first line unbroken.
    const QFontMetrics metrics = painter.fontMetrics();
    if (metrics.horizontalAdvance(name) <= block.width()) {
        // The gray name is wiped first, since its smoothed edges would show through the new
        // colour. drawText takes the baseline, hence the ascent added to the top.
        painter.fillRect(QRect(block.left(), block.top(), metrics.horizontalAdvance(name), metrics.height()),
                         background);
        painter.setPen(selected ? textColor : ReadableOn(ToQColor(LinkColor), background));
        painter.drawText(block.left(), block.top() + metrics.ascent(), name);
    }
}

// ---- The queries ---------------------------------------------------------------------------------

TMarketSearchData::TMarketSearchData() = default;
TMarketSearchData::~TMarketSearchData() = default;

QByteArray TMarketSearchData::SearchParams(const QString& searchStr)
{
    // The text goes in as a JSON string body, escaped.
    const std::string text = json(TrimControls(searchStr).toStdString()).dump();
    // No quotes stand around the text in this template because dump() already supplies them.
    return QByteArray(R"({"filter":{"textQuery":)") + QByteArray::fromStdString(text) +
           R"(, "marketBettingTypes":[)" + BettingTypes + "]}, " + Projection +
           R"(, "sort":"FIRST_TO_START", "maxResults":)" + QByteArray::number(SearchMaxResults) + "}";
}

// The id goes in as a quoted string, so 123 becomes "eventIds":["123"]; being a number, it needs
// no escaping.
QByteArray TMarketSearchData::LoadMarketsParams(qint32 eventId)
{
    return QByteArray(R"({"filter":{"eventIds":[")") + QByteArray::number(eventId) +
           R"("], "marketBettingTypes":[)" + BettingTypes + "]}, " + Projection +
           R"(, "sort":"FIRST_TO_START", "maxResults":)" + QByteArray::number(EventMaxResults) + "}";
}

namespace {

QString CallCatalogue(const std::shared_ptr<TExchangeAPI>& client, const QByteArray& params)
{
    // A null client fails the cast as well, so having no session and having another kind of client
    // raise the same exception. It is raised inside the query and reaches the caller through
    // RunQuery's done.
    auto* api = dynamic_cast<TBetfairAPI*>(client.get());
    if (!api)
        throw EBFAPIException(QStringLiteral("No API session for the market search."));
    return QString::fromUtf8(
        api->CallTableOperation("listMarketCatalogue", 1, params, TMarketSearchData::SearchTimeoutMs));
}

// Runs query on a worker and hands done either the answer and a null error, or an empty string and
// the exception. The worker writes to a shared string, which lives as long as either step needs
// it. The query must not touch the TMarketSearchData object, which may be destroyed while it runs.
void RunQuery(const std::shared_ptr<int>& alive, std::function<QString()> query,
              std::function<void(const QString&, std::exception_ptr)> done)
{
    auto answer = std::make_shared<QString>();
    std::weak_ptr<int> weak = alive;
    ExecInWorkerThreadQueued(
        TWorkContext(std::weak_ptr<int>(alive)), [answer, query](TObject*) { *answer = query(); },
        [weak, answer, done](TObject*, const Exception* ex) {
            // The owner's FAlive is the only strong reference, so an expired token means the owner
            // is gone. The done callbacks capture it as a bare this and must not run then.
            if (weak.expired())
                return;
            done(ex ? QString() : *answer, ex ? ex->Recreate() : std::exception_ptr());
        });
}

} // namespace

void TMarketSearchData::AsyncSearch(const QString& searchStr, TExProc callback)
{
    FSearchStr = searchStr;
    FCallback = std::move(callback);
    // The previous answer is dropped at once, so it cannot be displayed as the result of this
    // search.
    FSearchRes.clear();
    const QByteArray params = SearchParams(searchStr);
    RunQuery(
        FAlive,
        [params] {
            // A client of its own, so a slow search never holds up the shared one.
            const std::shared_ptr<TExchangeAPI> client = CreateSessionAPI();
            return CallCatalogue(client, params);
        },
        [this](const QString& answer, std::exception_ptr error) {
            // Stored before the callback runs, so the callback can go straight to
            // DisplaySearchRes. After an error the stored answer is empty.
            FSearchRes = answer;
            if (FCallback)
                FCallback(error);
        });
}

// Works like AsyncSearch but with its own answer and callback, so a search and a market load do
// not overwrite each other's results.
void TMarketSearchData::AsyncLoadMarkets(qint32 eventId, TExProc callback)
{
    FEventId = eventId;
    FCallback2 = std::move(callback);
    FLoadMarketsRes.clear();
    const QByteArray params = LoadMarketsParams(eventId);
    RunQuery(
        FAlive, [params] { return CallCatalogue(SessionAPIClient(), params); },
        [this](const QString& answer, std::exception_ptr error) {
            FLoadMarketsRes = answer;
            if (FCallback2)
                FCallback2(error);
        });
}

void TMarketSearchData::DisplaySearchRes(TMarketSearcher& searcher) const
{
    TEventList& events = searcher.EventList();
    // Destroys the events, so no row may point at them any more; BeginSearch has seen to that by
    // leaving only the wait row.
    events.Clear();
    const json answer = JsonParse(FSearchRes.toUtf8());
    if (!answer.is_array())
        return;
    for (const json& market : answer) {
        if (!market.is_object())
            continue;
        qint32 exchangeId = 0;
        qint32 marketNumber = 0;
        SplitMarketId(TextAt(market, "marketId"), exchangeId, marketNumber);
        const json& event = ObjectAt(market, "event");
        const qint32 eventId = IdAt(event, "id");
        bool known = false;
        // The answer has one entry per market, so an event comes up once for each of its markets.
        // Entries "1.101" and "1.102" of event 5 both give exchange 1 and event 5, and only the
        // first adds a row.
        for (int i = 0; i < events.Count() && !known; ++i)
            known = events.Items(i)->EventId == eventId && events.Items(i)->ExchangeId == exchangeId;
        if (known)
            continue;
        TEventItem* item = events.Add();
        item->ExchangeId = exchangeId;
        item->EventId = eventId;
        item->EventName = TextAt(event, "name");
        const QString openDate = TextAt(event, "openDate");
        // An event without an open date keeps 0 and is therefore sorted to the front.
        item->EventDate = openDate.isEmpty() ? 0 : UTCToLocalTime(ParseISODateTimeUTC(openDate));
        item->CompetitionName = TextAt(ObjectAt(market, "competition"), "name");
        item->EventTypeName = TextAt(ObjectAt(market, "eventType"), "name");
    }
    auto& raw = events.Raw();
    std::sort(raw.begin(), raw.end(), [](const auto& a, const auto& b) {
        if (Ms(a->EventDate) != Ms(b->EventDate))
            return Ms(a->EventDate) < Ms(b->EventDate);
        return QString::compare(a->EventName, b->EventName, Qt::CaseSensitive) < 0;
    });
}

void TMarketSearchData::DisplayLoadMarketsRes(TMarketSearcher& searcher) const
{
    // Null when Clear() or a new search reset the control during the load; the answer is then
    // ignored.
    TEventItem* event = searcher.CurrentEvent();
    if (!event)
        return;
    // Clearing first means a repeated load does not double the markets. Rows must not point at
    // them at this moment, which the wait row of BeginLoadMarkets ensures.
    event->Markets.Clear();
    const json answer = JsonParse(FLoadMarketsRes.toUtf8());
    if (!answer.is_array())
        return;
    for (const json& market : answer) {
        if (!market.is_object())
            continue;
        qint32 exchangeId = 0;
        qint32 marketNumber = 0;
        SplitMarketId(TextAt(market, "marketId"), exchangeId, marketNumber);
        TMarketItem* item = event->Markets.Add();
        item->ExchangeId = exchangeId;
        item->MarketId = marketNumber;
        item->MarketName = TextAt(market, "marketName");
        const json& description = ObjectAt(market, "description");
        item->BettingType = TextAt(description, "bettingType");
        const qint32 eventType = IdAt(ObjectAt(market, "eventType"), "id");
        const QString marketTime = TextAt(description, "marketTime");
        // For other event types StartTime stays 0, so GetMarketName shows no time and the sort
        // below puts these markets in name order.
        if ((eventType == 7 || eventType == 4339) && !marketTime.isEmpty())
            item->StartTime = UTCToLocalTime(ParseISODateTimeUTC(marketTime));
    }
    auto& raw = event->Markets.Raw();
    std::sort(raw.begin(), raw.end(), [](const auto& a, const auto& b) {
        if (Ms(a->StartTime) != Ms(b->StartTime))
            return Ms(a->StartTime) < Ms(b->StartTime);
        return QString::compare(a->MarketName, b->MarketName, Qt::CaseSensitive) < 0;
    });
}
