/*
 * Lays out and runs a popup that picks a strategy by name. The constructor copies the strategies
 * into FMasterList, and Filter() fills FShown with pointers into it and rebuilds the list widget
 * so that row n is FShown[n]; painting, hovering and choosing go by that row number. FMasterList
 * must therefore keep its storage while FShown points into it. A timer polls the status callback
 * until it reports ready. Choose() passes the picked name and Id to the callback and closes the
 * window, which frees itself.
 */
#include <ui/automation/fm_popup_strategy_list.h>

#include <automation/apply_to_all.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_files.h>
#include <automation/strategy_list.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/editor_widgets.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The height of everything but the entries. With a search box 22 high and the margins Metrics()
// sets, it is 4 + 22 + 8 + 2 + 4 = 40.
int FixedExtent(const TPopupMetrics& metrics)
{
    return metrics.SearchMargin + metrics.SearchHeight + metrics.ListMargins + metrics.BackgroundMargins + 4;
}

} // namespace

TPopupDirection StrategyPopupDirection(
    const QRect& anchor, const QRect& workArea, int shownCount, const TPopupMetrics& metrics)
{
    // QRect::bottom() is the last row inside the rectangle, so both differences count whole free
    // rows.
    const int below = workArea.bottom() - anchor.bottom();
    const int above = anchor.top() - workArea.top();
    // An empty list still gets room for one entry. Ten entries of 18 and a search box of 22 need
    // 180 + 22 + 4 = 206; an anchor on rows 900 to 924 of a work area on rows 0 to 1079 leaves 155
    // below and 900 above, so the popup opens above. On a tie it opens below.
    const int needed = std::max(1, shownCount) * metrics.ItemHeight + metrics.SearchHeight + 4;
    return below < needed && below < above ? pdAbove : pdBelow;
}

QRect StrategyPopupBounds(const QRect& anchor, const QRect& workArea, int shownCount,
    const TPopupMetrics& metrics, TPopupDirection direction)
{
    const int listHeight = std::max(1, shownCount) * metrics.ItemHeight;
    // Forty entries of 18 with 40 fixed come to 760 and are cut to 600; the list then has 560 for
    // its 720 and gets the scroll bar's width added below.
    int height = std::min(PopupMaxExtent, FixedExtent(metrics) + listHeight);
    int top = 0;
    if (direction == pdBelow) {
        // Cut to the free rows of the chosen side, so the popup neither covers the anchor nor
        // leaves the work area. Below, it starts on the first row under the anchor; above, it ends
        // on the row before it: 220 high over an anchor at row 900, it covers 680 to 899.
        height = std::min(height, workArea.bottom() - anchor.bottom());
        top = anchor.bottom() + 1;
    } else {
        height = std::min(height, anchor.top() - workArea.top());
        top = anchor.top() - height;
    }
    int width = std::max(anchor.width(), metrics.WidestText + 24);
    // Not every entry fits: the list shows its scroll bar.
    if (listHeight > height - FixedExtent(metrics))
        width += metrics.ScrollBarWidth;
    return {anchor.left(), top, std::min(PopupMaxExtent, width), height};
}

QColor StrategyPopupHotColor(const QColor& window, const QColor& highlight)
{
    // Integer blend per channel, rounded down: a window value of 255 with a highlight of 215 gives
    // (215 * 255 + 40 * 215) / 255 = 248.
    const auto mix = [](int w, int h) { return ((255 - 40) * w + 40 * h) / 255; };
    return QColor(mix(window.red(), highlight.red()), mix(window.green(), highlight.green()),
        mix(window.blue(), highlight.blue()));
}

// Draws an entry: greyed when it may not be chosen, the highlight when
// selected, the hot blend under the mouse.
class TPopupItemDelegate : public QStyledItemDelegate {
public:
    explicit TPopupItemDelegate(TPopupStrategyListForm* form)
        : QStyledItemDelegate(form)
        , FForm(form)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        if (row < 0 || row >= static_cast<int>(FForm->FShown.size()))
            return;
        const TPopupStrategyListForm::TItemData& data = *FForm->FShown[static_cast<std::size_t>(row)];
        const QPalette& palette = FForm->palette();
        QColor back = palette.color(QPalette::Base);
        QColor text = palette.color(QPalette::Text);
        // The order matters: an entry that may not be chosen stays greyed even when it is selected
        // or under the mouse.
        if (!data.Enabled) {
            text = palette.color(QPalette::Disabled, QPalette::Text);
        } else if (option.state & QStyle::State_Selected) {
            back = palette.color(QPalette::Highlight);
            text = palette.color(QPalette::HighlightedText);
        } else if (row == FForm->FHotIndex) {
            back = StrategyPopupHotColor(back, palette.color(QPalette::Highlight));
        }
        painter->fillRect(option.rect, back);
        painter->setPen(text);
        painter->setFont(FForm->lbItems->font());
        painter->drawText(option.rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            data.StrategyName);
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // Only the height counts, the same for each row, which is what setUniformItemSizes()
        // requires; the width of 1 is nominal, as the row is painted across the view.
        return {1, FForm->Metrics().ItemHeight};
    }

private:
    TPopupStrategyListForm* FForm;
};

TPopupStrategyListForm::TPopupStrategyListForm(
    QWidget* anchor, TCallback callback, TInitStatusCallback statusCallback)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , FCallback(std::move(callback))
    , FInitStatusCallback(std::move(statusCallback))
    , FAnchorControl(anchor)
{
    setObjectName(QStringLiteral("PopupStrategyListForm"));
    // close() frees the popup, so a pointer to it must not be used once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    // The 1-pixel border, then the background's 1-pixel margin.
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);
    edSearchBox = new QLineEdit(this);
    edSearchBox->setObjectName(QStringLiteral("edSearchBox"));
    edSearchBox->setPlaceholderText(QString::fromLatin1(SSearchStrategiesHint));
    edSearchBox->setClearButtonEnabled(true);
    lbItems = new QListWidget(this);
    lbItems->setObjectName(QStringLiteral("lbItems"));
    lbItems->setFrameShape(QFrame::NoFrame);
    lbItems->setUniformItemSizes(true);
    lbItems->setItemDelegate(new TPopupItemDelegate(this));
    lbItems->setMouseTracking(true);
    lbItems->viewport()->setMouseTracking(true);
    lbItems->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lbItems->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(edSearchBox);
    column->addWidget(lbItems, 1);
    // Installed only now that both widgets exist, because eventFilter() reads lbItems whichever of
    // them sent the event.
    for (QObject* watched : {static_cast<QObject*>(edSearchBox), static_cast<QObject*>(lbItems),
             static_cast<QObject*>(lbItems->viewport())})
        watched->installEventFilter(this);
    connect(edSearchBox, &QLineEdit::textChanged, this, [this] { Filter(); });
    connect(lbItems, &QListWidget::itemClicked, this,
        [this](QListWidgetItem* item) { Choose(lbItems->row(item)); });
    InitStatusTimer = new QTimer(this);
    InitStatusTimer->setObjectName(QStringLiteral("InitStatusTimer"));
    InitStatusTimer->setInterval(PopupStatusPollMs);
    connect(InitStatusTimer, &QTimer::timeout, this, [this] { PollStatus(); });
    InitStatusTimer->start();

    // Filter() is called outright because clearing an already empty box emits no textChanged. It
    // must come before the geometry, which measures FShown.
    BuildMasterList();
    edSearchBox->clear();
    Filter();
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QScreen* screen = QGuiApplication::screenAt(anchorRect.bottomLeft());
    if (!screen)
        screen = anchor->screen();
    const QRect workArea = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Direction and size are settled once, from the unfiltered list; typing later changes the rows
    // but neither moves nor resizes the window.
    FPopupDirection = StrategyPopupDirection(anchorRect, workArea, static_cast<int>(FShown.size()), Metrics());
    PlaceSearchBox();
    setGeometry(StrategyPopupBounds(anchorRect, workArea, static_cast<int>(FShown.size()), Metrics(), FPopupDirection));
    // Asked at once so that a ready state greys nothing for the first second. The timer already
    // runs here, so PollStatus() can stop it.
    PollStatus();
}

TPopupStrategyListForm::~TPopupStrategyListForm() = default;

// WidestText is taken from FShown, so the result depends on the last Filter() call.
TPopupMetrics TPopupStrategyListForm::Metrics() const
{
    TPopupMetrics metrics;
    metrics.ItemHeight = ScaleToScreenDPI(PopupItemHeight);
    if (metrics.ItemHeight <= 0)
        metrics.ItemHeight = lbItems->fontMetrics().height() + 6;
    metrics.SearchHeight = edSearchBox->sizeHint().height();
    metrics.SearchMargin = 4;
    metrics.ListMargins = 8;
    metrics.BackgroundMargins = 2;
    for (const TItemData* entry : FShown)
        metrics.WidestText = std::max(metrics.WidestText, lbItems->fontMetrics().horizontalAdvance(entry->StrategyName));
    metrics.ScrollBarWidth = lbItems->verticalScrollBar()->sizeHint().width();
    return metrics;
}

void TPopupStrategyListForm::BuildMasterList()
{
    FMasterList.clear();
    std::vector<std::shared_ptr<TAutoStrategy>> strategies;
    if (TStrategyList* list = StrategyList())
        for (int i = 0; i < list->Count(); ++i)
            strategies.push_back(list->GetItems(i));
    std::stable_sort(strategies.begin(), strategies.end(), [](const auto& a, const auto& b) {
        return a->StrategyName().compare(b->StrategyName(), Qt::CaseInsensitive) < 0;
    });
    FMasterList.reserve(strategies.size() + 1);
    FMasterList.push_back({0, QString::fromLatin1(SNotSelectedStrategy), true, {}});
    for (const auto& strategy : strategies) {
        const QString loadError = StrategyLoadError(*strategy);
        // Greyed for either of two reasons: a load error, which lasts as long as this popup, or an
        // "Apply to All" rule, which PollStatus() lifts.
        FMasterList.push_back({strategy->Id(), strategy->StrategyName(),
            loadError.isEmpty() && !StrategyHasRepeatForAllRule(strategy.get()), loadError});
    }
}

void TPopupStrategyListForm::Filter()
{
    // Upper case on both sides makes the match ignore case, and it may fall anywhere in the name;
    // blanks around the typed text do not count.
    const QString text = edSearchBox->text().trimmed().toUpper();
    FShown.clear();
    for (const TItemData& entry : FMasterList)
        if (text.isEmpty() || entry.StrategyName.toUpper().contains(text))
            FShown.push_back(&entry);
    // "(not selected)" always stays first.
    if (!FMasterList.empty() && (FShown.empty() || FShown.front() != &FMasterList.front()))
        FShown.insert(FShown.begin(), &FMasterList.front());
    lbItems->clear();
    for (const TItemData* entry : FShown) {
        auto* item = new QListWidgetItem(entry->StrategyName, lbItems);
        if (!entry->LoadError.isEmpty())
            // The error quotes the file, which is outside text.
            item->setToolTip(PlainToolTip(entry->LoadError));
    }
    FHotIndex = -1;
}

void TPopupStrategyListForm::PlaceSearchBox()
{
    // The widgets are taken out and put back in the order the direction asks for, and the margins
    // become 6 on each side, replacing the constructor's 2.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->removeWidget(edSearchBox);
    column->removeWidget(lbItems);
    // The search box sits on the anchor's side.
    if (FPopupDirection == pdBelow) {
        column->addWidget(edSearchBox);
        column->addSpacing(4);
        column->addWidget(lbItems, 1);
    } else {
        column->addWidget(lbItems, 1);
        column->addSpacing(4);
        column->addWidget(edSearchBox);
    }
    column->setContentsMargins(2 + 4, 2 + 4, 2 + 4, 2 + 4);
}

QRect TPopupStrategyListForm::ItemRect(int index) const { return lbItems->visualItemRect(lbItems->item(index)); }

void TPopupStrategyListForm::PollStatus()
{
    if (!FInitStatusCallback)
        return;
    bool ready = false;
    FInitStatusCallback(ready);
    if (!ready)
        return;
    // Changed in place, so the pointers in FShown stay valid and the repaint shows the new state.
    // Without a callback this point is not reached and the greyed entries stay greyed.
    for (TItemData& entry : FMasterList)
        entry.Enabled = entry.LoadError.isEmpty();
    lbItems->viewport()->update();
    InitStatusTimer->stop();
}

void TPopupStrategyListForm::Choose(int index)
{
    if (index < 0 || index >= static_cast<int>(FShown.size()))
        return;
    // For the first entry the callback gets "(not selected)" and Id 0. A greyed entry only loses
    // its selection, and the popup stays open.
    const TItemData entry = *FShown[static_cast<std::size_t>(index)];
    if (!entry.Enabled) {
        lbItems->clearSelection();
        lbItems->viewport()->update();
        return;
    }
    if (FCallback) {
        PushBusyCursor();
        // Whatever the callback throws, the busy cursor is taken back and the popup closed before
        // the exception goes on to the caller.
        try {
            FCallback(entry.StrategyName, entry.StrategyId);
        } catch (...) {
            PopBusyCursor();
            close();
            throw;
        }
        PopBusyCursor();
    }
    close();
}

void TPopupStrategyListForm::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect().adjusted(1, 1, -1, -1), palette().color(QPalette::Base));
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    painter.setPen(dark ? QColor(Qt::gray) : QColor(0x80, 0x80, 0x80));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool TPopupStrategyListForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (watched == lbItems->viewport()) {
            // itemAt() expects viewport coordinates, hence the check of the sender. Repainting
            // only when the row changes spares a repaint on each mouse move.
            const QListWidgetItem* item = lbItems->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            const int hot = item ? lbItems->row(item) : -1;
            if (hot != FHotIndex) {
                FHotIndex = hot;
                lbItems->viewport()->update();
            }
        }
        break;
    case QEvent::Leave:
        if (watched == lbItems->viewport() && FHotIndex != -1) {
            FHotIndex = -1;
            lbItems->viewport()->update();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

TPopupStrategyListForm* ShowPopupStrategyList(QWidget* anchor, TPopupStrategyListForm::TCallback callback,
    TPopupStrategyListForm::TInitStatusCallback statusCallback)
{
    auto* popup = new TPopupStrategyListForm(anchor, std::move(callback), std::move(statusCallback));
    popup->show();
    popup->activateWindow();
    // The focus starts in the search box, so the user can type a filter straight away.
    popup->edSearchBox->setFocus();
    return popup;
}
