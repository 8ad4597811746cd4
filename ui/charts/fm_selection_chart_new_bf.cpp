// The "Betfair Chart" tab of the selection chart window: the exchange's
// picture of the runner, refreshed in the background, and the runner's
// figures with the traded and available money per price.
#include <ui/charts/fm_selection_chart_new.h>

#include <ui/charts/bf_chart_cache.h>
#include <ui/charts/chart_window_host.h>

#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <market/read_only_market.h>
#include <model/account_currency.h>
#include <model/contender.h>
#include <model/format_settings.h>
#include <model/main_thread_notify.h>
#include <model/market_info.h>
#include <model/market_records.h>
#include <model/number_format.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/fr_int_edit.h>

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <cmath>

// Held by shared_ptr from the window, the worker and the completion, so it outlives the window if
// that is destroyed while the worker still runs. The flag is atomic because the window sets it
// while the worker may be reading it; the ids need no lock since they are filled in before the
// worker is started.
struct TSelectionChartNewForm::TDepthLoad {
    qint32 ExchangeId = 0;
    qint32 MarketId = 0;
    qint32 SelectionId = 0;
    double Handicap = 0;
    std::atomic<bool> Terminated {false};
    // Written by the worker, read by the completion after it ended.
    QString Avail;
};

namespace {

constexpr int DetailsWidth = 399;
constexpr int TradedColumnWidth = 60;
// The values double as column indexes of lvTraded and as indexes into the values array of
// ShowDepthData. The two starting-price columns must stay last: InitBFChartPage drops them by
// cutting the column count to 4.
enum TTradedColumn { tcOdds, tcToBack, tcToLay, tcTraded, tcBackersStake, tcLayersLiability };

// The paint box of the picture.
class TChartBox : public QWidget {
public:
    // The window's paint code comes in as a callback, so PaintChart can stay a member of the form
    // and read its image and settings.
    TChartBox(QWidget* parent, std::function<void(QPainter&)> paint)
        : QWidget(parent)
        , FPaint(std::move(paint))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        FPaint(painter);
    }

private:
    std::function<void(QPainter&)> FPaint;
};

// One table row as numbers. BspBackAmt ends up under "Backers' Stake" and BspLayAmt under "Layers'
// Liability"; an amount of zero or less shows as an empty cell.
struct TAvailInfo {
    double Odds = 0;
    double ToBack = 0;
    double ToLay = 0;
    double BspBackAmt = 0;
    double BspLayAmt = 0;
    double Traded = 0;
};

// A whole amount after the currency symbol, its thousands grouped: "£12,345".
QString Money(const QString& symbol, double value)
{
    // The fraction is cut, not rounded, so 12.99 gives 12. The sign is taken off before grouping,
    // so that it is not counted as a digit, and goes back in front of the symbol.
    QString digits = FormatFloat(u"0", std::trunc(value));
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    const QChar separator = DefaultFormatSettings().ThousandSeparator;
    // Works from the right, so an insertion does not move the places still to come: "1234567" gets
    // separators at 4 and then at 1, giving "1,234,567". Three digits or fewer start at 0 or below
    // and stay as they are.
    for (int at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, separator);
    return (negative ? QStringLiteral("-") : QString()) + symbol + digits;
}

// A runner is its id together with its handicap, as the same id can occur with several handicaps.
// These are doubles, so a difference of up to 0.001 counts as equal.
bool SameRunner(qint32 idA, double handicapA, qint32 idB, double handicapB)
{
    return idA == idB && std::fabs(handicapA - handicapB) <= 0.001;
}

// A failure of a refresh started by a click or a timer is logged; the window goes on.
template <typename TFunc> void Logged(const char* where, TFunc&& func)
{
    // Only exceptions derived from std::exception stop here; others pass through to the caller.
    // The refresh methods undo their own flags before rethrowing, so a later click or tick can try
    // again.
    try {
        func();
    } catch (const std::exception& e) {
        qWarning() << "TSelectionChartNewForm::" << where << ":" << e.what();
    }
}

QLabel* Caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    return label;
}

// A bold label whose text is left empty here; UpdateDetails fills it. The parent owns the label.
QLabel* Value(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// Builds the tab's widgets and connects them, but reads no setting until a handler runs;
// InitBFChartPage brings in the stored values afterwards. PageControl1 must exist by now, and
// MainMenu with its miView menu too if cmdDetails is to appear there.
void TSelectionChartNewForm::BuildBFChartPage()
{
    tsBetfairChart = new QWidget(PageControl1);
    tsBetfairChart->setObjectName(QStringLiteral("tsBetfairChart"));
    PageControl1->addTab(tsBetfairChart, TranslateText("Betfair Chart"));
    auto* page = new QVBoxLayout(tsBetfairChart);
    page->setContentsMargins(4, 4, 4, 4);

    auto* bar = new QHBoxLayout();
    page->addLayout(bar);
    chkInverseAxis = new QCheckBox(TranslateText("&Inverse Axis"), tsBetfairChart);
    chkInverseAxis->setObjectName(QStringLiteral("chkInverseAxis"));
    chkStretch = new QCheckBox(TranslateText("&Stretch"), tsBetfairChart);
    chkStretch->setObjectName(QStringLiteral("chkStretch"));
    chkAutoRefresh = new QCheckBox(TranslateText("Refresh Betfair Chart every"), tsBetfairChart);
    chkAutoRefresh->setObjectName(QStringLiteral("chkAutoRefresh"));
    edRefreshTime = new TIntEdit(tsBetfairChart);
    edRefreshTime->setObjectName(QStringLiteral("edRefreshTime"));
    edRefreshTime->SetMin(5);
    edRefreshTime->SetMax(600);
    // Set before OnChange is assigned further down, so this starting value is not written to the
    // settings.
    edRefreshTime->SetValue(20);
    edRefreshTime->setFixedWidth(60);
    cmdRefresh = new QAction(TranslateText("&Refresh"), this);
    cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));
    cmdRefresh->setShortcut(Qt::Key_F5);
    cmdRefresh->setToolTip(TranslateText("Refresh Data"));
    // Qt only serves a shortcut whose action belongs to a widget; adding it to the window makes F5
    // work although no menu here holds the action.
    addAction(cmdRefresh);
    auto* refresh = new QPushButton(cmdRefresh->text(), tsBetfairChart);
    refresh->setObjectName(QStringLiteral("BitBtn1"));
    refresh->setToolTip(cmdRefresh->toolTip());
    BitBtn1 = refresh;
    bar->addWidget(chkInverseAxis);
    bar->addWidget(chkStretch);
    bar->addSpacing(12);
    bar->addWidget(chkAutoRefresh);
    bar->addWidget(edRefreshTime);
    bar->addWidget(new QLabel(TranslateText("sec."), tsBetfairChart));
    bar->addStretch(1);
    bar->addWidget(refresh);

    auto* body = new QHBoxLayout();
    page->addLayout(body, 1);
    // The box has no picture of its own: each imgChart->update() leads back to PaintChart, which
    // draws whatever FBFChart holds at that time.
    imgChart = new TChartBox(tsBetfairChart, [this](QPainter& painter) { PaintChart(painter); });
    imgChart->setObjectName(QStringLiteral("imgChart"));
    body->addWidget(imgChart, 1);

    plDetails = new QWidget(tsBetfairChart);
    plDetails->setObjectName(QStringLiteral("plDetails"));
    plDetails->setFixedWidth(DetailsWidth);
    body->addWidget(plDetails);
    auto* details = new QVBoxLayout(plDetails);
    details->setContentsMargins(6, 0, 0, 0);
    auto* figures = new QGridLayout();
    details->addLayout(figures);
    lbTotalMatched = Value("lbTotalMatched", plDetails);
    lbRedution = Value("lbRedution", plDetails);
    lbVolume = Value("lbVolume", plDetails);
    lbLastPrice = Value("lbLastPrice", plDetails);
    // Kept as a member, unlike the other captions, because InitBFChartPage hides it together with
    // its value.
    lbProjectedBSPTitle = Caption(TranslateText("Projected Betfair Starting Price:"), plDetails);
    lbProjectedBSPTitle->setObjectName(QStringLiteral("lbProjectedBSPTitle"));
    lbProjectedBSP = Value("lbProjectedBSP", plDetails);
    figures->addWidget(Caption(TranslateText("Total matched on this event:"), plDetails), 0, 0);
    figures->addWidget(lbTotalMatched, 0, 1);
    figures->addWidget(Caption(TranslateText("Reduction Factor:"), plDetails), 1, 0);
    figures->addWidget(lbRedution, 1, 1);
    figures->addWidget(Caption(TranslateText("Betting summary - Volume:"), plDetails), 2, 0);
    figures->addWidget(lbVolume, 2, 1);
    figures->addWidget(Caption(TranslateText("Last price matched:"), plDetails), 3, 0);
    figures->addWidget(lbLastPrice, 3, 1);
    figures->addWidget(lbProjectedBSPTitle, 4, 0);
    figures->addWidget(lbProjectedBSP, 4, 1);
    figures->setColumnStretch(1, 1);
    details->addSpacing(6);
    details->addWidget(Caption(TranslateText("Traded and Available"), plDetails));
    lvTraded = new QTreeWidget(plDetails);
    lvTraded->setObjectName(QStringLiteral("lvTraded"));
    lvTraded->setRootIsDecorated(false);
    lvTraded->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvTraded->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // ShowDepthData places rows by index in price order; sorting by the view would move them under
    // it, and as text "10.00" comes before "2.00".
    lvTraded->setSortingEnabled(false);
    lvTraded->header()->setSectionsClickable(false);
    lvTraded->header()->setStretchLastSection(false);
    lvTraded->setAlternatingRowColors(false);
    QStringList columns {TranslateText("Odds"), TranslateText("To Back"), TranslateText("To Lay"),
        TranslateText("Traded"), TranslateText("Backers' Stake"), TranslateText("Layers' Liability")};
    lvTraded->setHeaderLabels(columns);
    // The long captions take two lines, so the narrow columns show them whole.
    for (const int column : {4, 5})
        lvTraded->headerItem()->setText(column, columns[column].replace(QLatin1Char(' '), QLatin1Char('\n')));
    for (int i = 0; i < columns.size(); ++i) {
        lvTraded->setColumnWidth(i, TradedColumnWidth);
        lvTraded->headerItem()->setTextAlignment(i, i == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                                           : Qt::AlignRight | Qt::AlignVCenter);
    }
    details->addWidget(lvTraded, 1);

    cmdDetails = new QAction(TranslateText("Show Traded and Available"), this);
    cmdDetails->setObjectName(QStringLiteral("cmdDetails"));
    cmdDetails->setCheckable(true);
    addAction(cmdDetails);
    // Without a main menu or a miView menu the action still belongs to the window, just with no
    // menu entry.
    if (auto* viewMenu = MainMenu ? MainMenu->findChild<QMenu*>(QStringLiteral("miView")) : nullptr)
        viewMenu->addAction(cmdDetails);

    // The axis direction is part of the picture request, so a change needs a new picture.
    // Stretching below only changes how the present picture is drawn, and a repaint is enough.
    connect(chkInverseAxis, &QCheckBox::clicked, this, [this](bool checked) {
        FSettings->FInverseAxis = checked;
        WriteSettings();
        Logged("chkInverseAxisClick", [&] { AsyncRefreshGraph(); });
    });
    connect(chkStretch, &QCheckBox::clicked, this, [this](bool checked) {
        FSettings->FStretchGraph = checked;
        WriteSettings();
        imgChart->update();
    });
    connect(chkAutoRefresh, &QCheckBox::clicked, this, [this](bool checked) {
        FSettings->FAutoRefreshBetfairChart = checked;
        WriteSettings();
        edRefreshTime->setEnabled(checked);
        UpdateRefreshTimer(false);
    });
    edRefreshTime->OnChange = [this](TBaseEdit*) {
        // While FInUpdate is set, a new value in the edit is not taken as the user's choice:
        // nothing is saved and the timer is left alone.
        if (FInUpdate)
            return;
        FSettings->FBetfairChartRefreshInterval = edRefreshTime->Value();
        WriteSettings();
        UpdateRefreshTimer(false);
    };
    connect(cmdRefresh, &QAction::triggered, this, [this] { Logged("cmdRefresh", [&] { cmdRefreshExecute(); }); });
    // The button goes through the action, so click and F5 share one handler, and a disabled action
    // ignores both.
    connect(refresh, &QPushButton::clicked, cmdRefresh, &QAction::trigger);
    connect(cmdDetails, &QAction::triggered, this, [this](bool checked) {
        // The setting must be stored before the load below: AsyncRefreshDepth reads it and returns
        // at once while details are off.
        FSettings->FBetfairChartShowDetails = checked;
        WriteSettings();
        plDetails->setVisible(checked);
        if (checked)
            Logged("cmdDetails", [&] { AsyncRefreshDepth(); });
    });
    connect(&RefreshTimer, &QTimer::timeout, this, [this] {
        // The timer goes on running while another tab is in front; its ticks just load nothing
        // until this tab is current again.
        if (PageControl1->currentWidget() != tsBetfairChart)
            return;
        Logged("RefreshTimer", [&] {
            AsyncRefreshGraph();
            AsyncRefreshDepth();
        });
    });
}

// Needs the controls of BuildBFChartPage and the form's settings. Setting the check marks from
// code does not emit clicked or triggered, so those handlers neither save anything nor start a
// load here.
void TSelectionChartNewForm::InitBFChartPage()
{
    chkInverseAxis->setChecked(FSettings->FInverseAxis);
    chkStretch->setChecked(FSettings->FStretchGraph);
    chkAutoRefresh->setChecked(FSettings->FAutoRefreshBetfairChart);
    edRefreshTime->SetValue(FSettings->FBetfairChartRefreshInterval);
    edRefreshTime->setEnabled(FSettings->FAutoRefreshBetfairChart);
    cmdDetails->setChecked(FSettings->FBetfairChartShowDetails);
    plDetails->setVisible(FSettings->FBetfairChartShowDetails);
    // A missing market counts as one without a starting price. The parts are only ever hidden
    // here, not shown again.
    bool startingPrice = false;
    if (FMarket)
        startingPrice = FMarket->MarketInfo().ReadLocked()->BSPMarket();
    if (!startingPrice) {
        lbProjectedBSPTitle->hide();
        lbProjectedBSP->hide();
        lvTraded->setColumnCount(4);
    }
    UpdateRefreshTimer(false);
    UpdateDetails();
}

// Draws nothing until a first picture has arrived.
void TSelectionChartNewForm::PaintChart(QPainter& painter)
{
    if (FBFChart.isNull())
        return;
    const QSize box = imgChart->size();
    // Original size needs room in both directions: a 350 x 255 picture in a 500 x 300 box is
    // centred at (75, 22). If either side is too small, the picture goes through the stretching
    // branch even with "Stretch" off.
    if (!FSettings->FStretchGraph && box.width() >= FBFChart.width() && box.height() >= FBFChart.height())
        painter.drawImage(
            (box.width() - FBFChart.width()) / 2, (box.height() - FBFChart.height()) / 2, FBFChart);
    else
        StretchDrawHalftone(painter, imgChart->rect(), true, FBFChart);
}

// Requests one picture at a time. A call during a running load returns at once; if the runner was
// changed meanwhile, the completion sees that its ids no longer match and starts a new load
// itself.
void TSelectionChartNewForm::AsyncRefreshGraph()
{
    if (FInRefreshGraph)
        return;
    FInRefreshGraph = true;
    try {
        FGraphInverseAxis = chkInverseAxis->isChecked();
        FGraphSelectionId = FSelectionId;
        FGraphHandicap = FHandicap;
        FTerminable = MakeTerminable();
        // The callback keeps its own reference to the token, because FTerminable is reset or
        // replaced by later loads. The QPointer turns null when the window is destroyed, so both
        // ways of losing the window are covered.
        const ITerminable token = FTerminable;
        const QPointer<TSelectionChartNewForm> form(this);
        RequestBFChart(FExchangeId, FMarketId, FGraphSelectionId, FGraphHandicap, FGraphInverseAxis,
            [form, token](const QImage& chart, TDateTime refreshTime) {
                if (token->Terminated() || !form)
                    return;
                TSelectionChartNewForm* self = form.data();
                self->FTerminable.reset();
                // Cleared before the runner check, since the repeated AsyncRefreshGraph would
                // otherwise return at once. Refresh is enabled again only by whichever of the two
                // loads ends last.
                self->FInRefreshGraph = false;
                if (!self->FInRefreshData)
                    self->SetInRefresh(false);
                // Copied because a repeated load overwrites FGraphSelectionId and FGraphHandicap,
                // while the ladder update below must name the runner this picture belongs to.
                const qint32 selectionId = self->FGraphSelectionId;
                const double handicap = self->FGraphHandicap;
                if (!SameRunner(self->FSelectionId, self->FHandicap, selectionId, handicap)) {
                    Logged("AsyncRefreshGraph", [&] { self->AsyncRefreshGraph(); });
                } else if (!chart.isNull()) {
                    self->FBFChart = chart;
                    self->imgChart->update();
                }
                // The host gets the picture even when the window has moved on to another runner,
                // as it is still valid for the ids passed along.
                if (!chart.isNull())
                    if (IChartWindowHost* host = ChartWindowHost())
                        host->UpdateLadderChart(
                            self->FExchangeId, self->FMarketId, refreshTime, chart, handicap, selectionId);
            });
    } catch (...) {
        FTerminable.reset();
        FInRefreshGraph = false;
        throw;
    }
}

// Loads the depth on a worker, one load at a time and only while the details are shown. The
// completion clears the flag, drops the references and then either fills the table or, after a
// change of runner, loads again.
void TSelectionChartNewForm::AsyncRefreshDepth()
{
    if (!FSettings->FBetfairChartShowDetails || FInRefreshData)
        return;
    FInRefreshData = true;
    try {
        FDataSelectionId = FSelectionId;
        FDataHandicap = FHandicap;
        auto load = std::make_shared<TDepthLoad>();
        load->ExchangeId = FExchangeId;
        load->MarketId = FMarketId;
        load->SelectionId = FDataSelectionId;
        load->Handicap = FDataHandicap;
        FDepthLoad = load;
        // The worker sees only its own copy of the ids and writes only the answer.
        FDataThread = ExecInWorkerThreadQueued(
            TWorkContext::Unbound(),
            [load](TObject*) {
                // The work is queued, so the window may have stopped this load before the worker
                // gets to it. The flag is tested again after the request, as that may take a
                // while.
                if (load->Terminated.load())
                    return;
                const auto api = std::dynamic_pointer_cast<TBetfairAPI>(SessionAPIClient());
                if (!api)
                    return;
                QString avail;
                if (api->GetDetailAvailableMarketDepth(
                        load->ExchangeId, load->MarketId, load->SelectionId, load->Handicap, avail)
                    && !load->Terminated.load())
                    load->Avail = avail;
            },
            [form = QPointer<TSelectionChartNewForm>(this), load](TObject*, const Exception* ex) {
                if (load->Terminated.load() || !form)
                    return;
                TSelectionChartNewForm* self = form.data();
                self->FDataThread.reset();
                self->FDepthLoad.reset();
                self->FInRefreshData = false;
                if (!self->FInRefreshGraph)
                    self->SetInRefresh(false);
                // After a failed load the table keeps its previous rows. The flags above are
                // already cleared, so the next refresh can run.
                if (ex)
                    return;
                if (!SameRunner(self->FSelectionId, self->FHandicap, load->SelectionId, load->Handicap))
                    Logged("AsyncRefreshDepth", [&] { self->AsyncRefreshDepth(); });
                else
                    self->ShowDepthData(load->Avail);
            });
    } catch (...) {
        FInRefreshData = false;
        FDepthLoad.reset();
        throw;
    }
}

// Brings the table in line with the answer row by row instead of refilling it, which keeps the
// user's selection. Lines that cannot be decoded are skipped; an answer without usable lines
// leaves the table empty.
void TSelectionChartNewForm::ShowDepthData(const QString& avail)
{
    std::vector<TAvailInfo> entries;
    for (const QString& line : avail.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        TAvailInfoLine decoded;
        if (!DecodeAvailInfoLine(line, decoded))
            continue;
        // By the fields' meaning, as the depth reader writes them.
        TAvailInfo info;
        info.Odds = decoded.Price;
        info.ToBack = decoded.ToBack;
        info.ToLay = decoded.ToLay;
        info.BspBackAmt = decoded.SPBackStakeTaken;
        info.BspLayAmt = decoded.SPLayLiabilityTaken;
        info.Traded = decoded.TradedVolume;
        entries.push_back(info);
    }
    std::stable_sort(entries.begin(), entries.end(),
        [](const TAvailInfo& a, const TAvailInfo& b) { return a.Odds < b.Odds; });
    const QString currency = GetAccountCurrencySymbol();
    QStringList captions;
    for (const TAvailInfo& info : entries)
        captions << FormatFloat(u"0.00", info.Odds);

    lvTraded->setUpdatesEnabled(false);
    // Runs from the bottom up so that a removal does not shift rows still to be checked. Rows are
    // matched by their two-decimal price text, the same text that captions holds.
    for (int row = lvTraded->topLevelItemCount() - 1; row >= 0; --row)
        if (!captions.contains(lvTraded->topLevelItem(row)->text(tcOdds)))
            delete lvTraded->takeTopLevelItem(row);
    const QColor backColor = ToQColor(FSettings->FBackColor);
    const QColor layColor = ToQColor(FSettings->FLayColor);
    const QPalette palette = lvTraded->palette();
    QTreeWidgetItem* reselect = nullptr;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        const QString& caption = captions[i];
        int found = -1;
        // Rows above i are already in place, so the search starts at i. With rows 2.00 and 2.06
        // and new prices 2.00, 2.02 and 2.06, the first stays, 2.02 is not found and goes in at 1,
        // and 2.06 is then met at 2.
        for (int row = i; row < lvTraded->topLevelItemCount(); ++row)
            if (lvTraded->topLevelItem(row)->text(tcOdds) == caption) {
                found = row;
                break;
            }
        QTreeWidgetItem* item = nullptr;
        if (found == i) {
            item = lvTraded->topLevelItem(i);
        } else {
            bool selected = false;
            if (found > i) {
                // Read before taking: a taken row no longer knows its selection.
                selected = lvTraded->topLevelItem(found)->isSelected();
                delete lvTraded->takeTopLevelItem(found);
            }
            item = new QTreeWidgetItem();
            item->setText(tcOdds, caption);
            lvTraded->insertTopLevelItem(i, item);
            if (selected)
                reselect = item;
        }
        const TAvailInfo& info = entries[static_cast<std::size_t>(i)];
        // Ordered as TTradedColumn; the leading 0 only fills the place of tcOdds, which the loop
        // skips.
        const double values[] = {0, info.ToBack, info.ToLay, info.Traded, info.BspBackAmt, info.BspLayAmt};
        for (int column = tcToBack; column <= tcLayersLiability; ++column) {
            const double value = values[column];
            item->setText(column, value > 0 ? Money(currency, value) : QString());
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        }
        // Money waiting on one side only colours the price; each amount its side.
        const bool back = !item->text(tcToBack).isEmpty();
        const bool lay = !item->text(tcToLay).isEmpty();
        const auto paint = [&](int column, bool filled, const QColor& color) {
            // An unfilled cell is set back to the palette's colours explicitly, since a kept row
            // may still carry the colour of an earlier answer.
            item->setBackground(column, filled ? QBrush(color) : QBrush(palette.color(QPalette::Base)));
            item->setForeground(column, filled ? QBrush(Qt::black) : QBrush(palette.color(QPalette::Text)));
        };
        // Only to back gives the back colour, only to lay the lay colour; with both or neither the
        // price stays plain.
        paint(tcOdds, back != lay, back ? backColor : layColor);
        paint(tcToBack, back, backColor);
        paint(tcToLay, lay, layColor);
        paint(tcTraded, false, backColor);
        paint(tcBackersStake, !item->text(tcBackersStake).isEmpty(), backColor);
        paint(tcLayersLiability, !item->text(tcLayersLiability).isEmpty(), layColor);
    }
    // Removing the picked row moved the list's current row elsewhere.
    if (reselect)
        lvTraded->setCurrentItem(reselect);
    lvTraded->setUpdatesEnabled(true);
}

// Fills the caption and figures from the market's data already in memory, with no request. If the
// runner or the market is missing, the figures show zero and the name in the caption stays empty.
void TSelectionChartNewForm::UpdateDetails()
{
    double marketMatched = 0;
    double reduction = 0;
    double matched = 0;
    double lastPrice = 0;
    double nearSP = 0;
    QString name;
    if (FMarket) {
        auto selections = FMarket->Selections().ReadLocked();
        for (const auto& item : *selections) {
            const TContender* runner = item ? item->AsContender() : nullptr;
            if (!runner)
                continue;
            // Added before the runner check, so the total covers every contender in the market and
            // not just the shown one.
            marketMatched += runner->TotalAmountMatched();
            if (SameRunner(runner->ContenderId(), runner->Handicap(), FSelectionId, FHandicap)) {
                reduction = runner->ReductionFactor();
                matched = runner->TotalAmountMatched();
                lastPrice = runner->LastPriceMatched();
                nearSP = runner->NearSP();
                name = runner->GetSelectionNameToDraw();
            }
        }
    }
    QString marketName;
    if (FMarket)
        marketName = FMarket->MarketInfo().ReadLocked()->GetFullMarketName();
    setWindowTitle(name.trimmed() + QStringLiteral(" - ") + marketName.trimmed());
    const QString currency = GetAccountCurrencySymbol();
    lbRedution->setText(FormatFloat(u"0.##", reduction) + QLatin1Char('%'));
    lbVolume->setText(Money(currency, matched));
    lbLastPrice->setText(FormatFloat(u"0.00", lastPrice));
    lbProjectedBSP->setText(FormatFloat(u"0.00", nearSP));
    lbTotalMatched->setText(Money(currency, marketMatched));
}

// Does nothing while an earlier refresh of this kind is under way. Loads begun by the timer do not
// set FInRefresh, so a click can come during one; it then starts only what is not yet running, and
// the completions enable the button again.
void TSelectionChartNewForm::cmdRefreshExecute()
{
    if (FInRefresh)
        return;
    SetInRefresh(true);
    try {
        AsyncRefreshGraph();
        AsyncRefreshDepth();
    } catch (...) {
        SetInRefresh(false);
        throw;
    }
    // Nothing is left running to clear it.
    if (!FInRefreshGraph && !FInRefreshData)
        SetInRefresh(false);
    UpdateRefreshTimer(true);
}

void TSelectionChartNewForm::SetInRefresh(bool value)
{
    FInRefresh = value;
    cmdRefresh->setEnabled(!value);
    BitBtn1->setEnabled(!value);
}

// Turns the seconds of the edit into milliseconds, 20 into 20000, and starts or stops the timer by
// the check box. Without restart, an active timer whose interval is unchanged keeps its current
// countdown.
void TSelectionChartNewForm::UpdateRefreshTimer(bool restart)
{
    const int interval = edRefreshTime->Value() * 1000;
    // Setting the interval of an active QTimer starts its wait anew, so an equal value is not set
    // again.
    if (RefreshTimer.interval() != interval)
        RefreshTimer.setInterval(interval);
    const bool wanted = chkAutoRefresh->isChecked();
    if (!wanted)
        RefreshTimer.stop();
    else if (restart || !RefreshTimer.isActive())
        RefreshTimer.start();
}

// Shows the new runner's figures at once and asks for its picture and depth. Where a load for the
// previous runner is still running, the call has no effect and that load's completion fetches the
// new runner instead.
void TSelectionChartNewForm::RunnerChanged()
{
    UpdateDetails();
    Logged("RunnerChanged", [&] {
        AsyncRefreshGraph();
        AsyncRefreshDepth();
    });
    // The loads have just been started, so the next automatic one should be a full interval away.
    if (RefreshTimer.isActive())
        UpdateRefreshTimer(true);
}

// Stops the timer first so no tick starts another load, then marks both loads as ended. It waits
// for neither: their completions see the mark and return without touching the window. They also
// leave FInRefreshGraph and FInRefreshData as they were, so a load stopped midway still blocks a
// new one of its kind.
void TSelectionChartNewForm::StopBFLoads()
{
    RefreshTimer.stop();
    if (FTerminable)
        FTerminable->Terminate();
    FTerminable.reset();
    if (FDepthLoad)
        FDepthLoad->Terminated.store(true);
    if (FDataThread)
        FDataThread->Terminate();
    FDataThread.reset();
    FDepthLoad.reset();
}
