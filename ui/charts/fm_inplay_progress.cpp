#include <ui/charts/fm_inplay_progress.h>

#include <ui/charts/chart_window_host.h>

#include <model/clock.h>
#include <model/date_utils.h>
#include <model/market_info.h>
#include <model/translation.h>
#include <ui/controls/dm_app_data.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

namespace {


TInPlayProgressForm*& TheForm()
{
    static TInPlayProgressForm* form = nullptr;
    return form;
}

// A row in a silver frame with its text elided at the end.
class TProgressRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // A little air above and below the text, inside the frame.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(size.height() + 4);
        return size;
    }

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const QRect row = option.rect;
        const int right = option.widget ? option.widget->width() : row.right();
        painter->fillRect(QRect(row.left(), row.top(), right - row.left(), row.height()),
            option.palette.color(QPalette::Base));
        painter->setPen(QColor(0xC0, 0xC0, 0xC0));
        painter->drawRect(QRect(row.left(), row.top(), right - row.left() - 1, row.height()));
        painter->setPen(option.palette.color(QPalette::Text));
        const QRect text = row.adjusted(2, 0, -2, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        painter->restore();
    }
};

} // namespace

TInPlayProgressForm::TInPlayProgressForm(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("InPlayProgressForm"));
    setWindowTitle(TranslateText("In-Play Progress"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(320, 40);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lvInPlayProgress = new QListWidget(this);
    lvInPlayProgress->setObjectName(QStringLiteral("lvInPlayProgress"));
    lvInPlayProgress->setFrameShape(QFrame::NoFrame);
    lvInPlayProgress->setSelectionMode(QAbstractItemView::NoSelection);
    lvInPlayProgress->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvInPlayProgress->setFocusPolicy(Qt::NoFocus);
    lvInPlayProgress->setItemDelegate(new TProgressRowDelegate(lvInPlayProgress));
    lvInPlayProgress->setUniformItemSizes(true);
    // The window is exactly as high as its rows: no minimum of the list's own.
    lvInPlayProgress->setMinimumSize(1, 1);
    lvInPlayProgress->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(lvInPlayProgress);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] {
        try {
            UpdateInplayProgress();
        } catch (const std::exception& error) {
            qWarning("UpdateInplayProgress: %s", error.what());
        }
    });
    Timer1->start();
}

TInPlayProgressForm::~TInPlayProgressForm()
{
    if (TheForm() == this)
        TheForm() = nullptr;
}

void TInPlayProgressForm::AddMarket(const std::shared_ptr<TAutoMarket>& market)
{
    if (!market)
        return;
    for (const auto& watched : FMarkets)
        if (watched.lock() == market)
            return;
    FMarkets.push_back(market);
    if (Clock().Now() - FLastUpdate > OneSecond)
        UpdateInplayProgress();
}

void TInPlayProgressForm::RemoveMarket(const TAutoMarket* market)
{
    FMarkets.erase(std::remove_if(FMarkets.begin(), FMarkets.end(),
                       [market](const auto& watched) {
                           const auto held = watched.lock();
                           return !held || held.get() == market;
                       }),
        FMarkets.end());
    UpdateInplayProgress();
}

const TTransReqItem* TInPlayProgressForm::RowItem(int row) const
{
    if (row < 0 || row >= static_cast<int>(FRows.size()))
        return nullptr;
    return &FRows[static_cast<std::size_t>(row)];
}

void TInPlayProgressForm::UpdateInplayProgress()
{
    if (FReleased)
        return;
    TTransReqItems items;
    for (auto it = FMarkets.end(); it != FMarkets.begin();) {
        --it;
        const std::shared_ptr<TAutoMarket> market = it->lock();
        // A market freed meanwhile is dropped with the others that are done.
        qint32 delay = 0;
        if (market) {
            auto info = market->MarketInfo().ReadLocked();
            delay = info->InplayDelay();
        }
        if (delay <= 0) {
            it = FMarkets.erase(it);
            continue;
        }
        const TTransReqItems progress = market->GetTransListProgress();
        if (progress.empty()) {
            it = FMarkets.erase(it);
            continue;
        }
        items.insert(items.end(), progress.begin(), progress.end());
    }
    std::stable_sort(items.begin(), items.end(), [](const TTransReqItem& a, const TTransReqItem& b) {
        const TDateTime ta = a.TransReq ? a.TransReq->ProcessedTime() : 0;
        const TDateTime tb = b.TransReq ? b.TransReq->ProcessedTime() : 0;
        return CompareDateTimes(ta, tb) > 0;
    });

    lvInPlayProgress->setUpdatesEnabled(false);
    // Rows whose request is gone go; the rest are reused in place.
    for (int row = lvInPlayProgress->count() - 1; row >= 0; --row) {
        const ITransReqPtr& request = FRows[static_cast<std::size_t>(row)].TransReq;
        const bool kept = std::any_of(items.begin(), items.end(),
            [&](const TTransReqItem& item) { return item.TransReq == request; });
        if (!kept) {
            delete lvInPlayProgress->takeItem(row);
            FRows.erase(FRows.begin() + row);
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int row = static_cast<int>(i);
        if (row >= lvInPlayProgress->count()) {
            lvInPlayProgress->insertItem(row, items[i].Descr);
            FRows.insert(FRows.begin() + row, items[i]);
        } else {
            lvInPlayProgress->item(row)->setText(items[i].Descr);
            FRows[i] = items[i];
        }
    }
    while (lvInPlayProgress->count() > static_cast<int>(items.size())) {
        delete lvInPlayProgress->takeItem(lvInPlayProgress->count() - 1);
        FRows.pop_back();
    }
    lvInPlayProgress->setUpdatesEnabled(true);

    if (lvInPlayProgress->count() > 0)
        FitAndShow();
    FLastUpdate = Clock().Now();
    if (items.empty())
        Release();
}

void TInPlayProgressForm::FitAndShow()
{
    const int rowHeight = std::max(lvInPlayProgress->sizeHintForRow(0), 1);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int limit = screen ? screen->geometry().height() / 4 : 200;
    const int height = std::min(lvInPlayProgress->count() * rowHeight, limit);
    if (height != this->height())
        resize(width(), height);

    IChartWindowHost* host = ChartWindowHost();
    const bool minimised = host && host->HostMinimized();
    if (!minimised) {
        if (isVisible()) {
            lvInPlayProgress->viewport()->update();
            return;
        }
        if (!FPlaced) {
            FPlaced = true;
            if (!AppData || !AppData->AppRegStorage.RestorePlacement(*this, true)) {
                if (screen)
                    move(screen->availableGeometry().center() - rect().center());
            }
        } else if (AppData)
            AppData->AppRegStorage.RestorePlacement(*this, true);
        show();
    } else if (isVisible()) {
        if (AppData)
            AppData->AppRegStorage.SavePlacement(*this, true);
        hide();
    }
}

void TInPlayProgressForm::Release()
{
    // Possibly inside the timer's own tick: the window goes once the tick has
    // returned, and a market added meanwhile gets a new window.
    FReleased = true;
    Timer1->stop();
    if (TheForm() == this)
        TheForm() = nullptr;
    if (isVisible() && AppData)
        AppData->AppRegStorage.SavePlacement(*this, true);
    hide();
    deleteLater();
}

void TInPlayProgressForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && !FReleased)
        Release();
}

void InPlayProgressAddMarket(const std::shared_ptr<TAutoMarket>& market)
{
    TInPlayProgressForm* form = TheForm();
    if (!form) {
        IChartWindowHost* host = ChartWindowHost();
        form = new TInPlayProgressForm(host ? host->HostWidget() : nullptr);
        TheForm() = form;
    }
    form->AddMarket(market);
}

void InPlayProgressRemoveMarket(const TAutoMarket* market)
{
    if (TInPlayProgressForm* form = TheForm())
        form->RemoveMarket(market);
}

TInPlayProgressForm* InPlayProgressForm()
{
    return TheForm();
}
