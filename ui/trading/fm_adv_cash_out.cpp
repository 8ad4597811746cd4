/*
 * Offers one bet that redistributes a runner's profit and loss between its outcomes, at a ratio
 * picked from a table row or a slider. ShowAdvCashOut creates or reuses the single window, and
 * Setup must run before it is shown, because showEvent reads the market terms that Setup took.
 * Refresh then stores the current odds and outcomes, and NewBet computes the bet for a ratio from
 * them, so table, labels, what-if preview and placed bet share one calculation. A price listener
 * calls Refresh while the window lives. The bet goes out through PlacePrcBet, on a row release or
 * Ok.
 */
#include "fm_adv_cash_out.h"

#include <automation/auto_market.h>
#include <automation/bet_filters.h>
#include <automation/main_window_services.h>
#include <market/market_helpers.h>
#include <market/price_history.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/color_utils.h>
#include <model/contender.h>
#include <model/event_log.h>
#include <model/view_settings.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/pl_utils.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/markup_text.h>

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>

#include <atomic>
#include <exception>

namespace {

// The one open window. The constructor sets it and QPointer clears it on destruction, so
// ShowAdvCashOut can tell whether to create a new one.
QPointer<TAdvCashOutForm> CurrentForm;

// Backgrounds of the new bet's text, chosen by its side; UpdateNewBet derives a contrasting text
// colour from whichever is used.
constexpr TRgbColor NewBackBetColor = MakeRgbColor(0xD2, 0xE1, 0xE9);
constexpr TRgbColor NewLayBetColor = MakeRgbColor(0xEA, 0xCB, 0xDB);

QString MoneyText(double amount)
{
    return PLFigureText(amount, GetAccountCurrencySymbol(), QStringLiteral("0.00"));
}

QString RatioText(int ratio)
{
    // The two parts always add up to 100: a ratio of 30 reads "30% - 70%".
    return QString::asprintf("%d%% - %d%%", ratio, 100 - ratio);
}

// The outcomes a ratio shows: the new bet's, or the current ones without one.
void ShownOutcomes(const TAdvCashOutForm& form, int ratio, double& win, double& place, double& lose)
{
    // With a bet the figures are the totals after it is matched, as NewBet returns them; otherwise
    // the caller sees the position as Refresh last stored it.
    if (const auto bet = form.NewBet(ratio)) {
        win = bet->NewWinPL;
        place = bet->NewPlacePL;
        lose = bet->NewLosePL;
        return;
    }
    win = form.CurrPLIfWin();
    place = form.CurrPLIfPlace();
    lose = form.CurrPLIfLose();
}

// Zero counts as profit, so a level outcome is not drawn as a loss.
QColor SignalColor(double amount)
{
    return ToQColor(amount >= 0 ? ProfitColor : LossColor);
}

} // namespace

// ---- The preset table ---------------------------------------------------------

TAdvCashOutTable::TAdvCashOutTable(TAdvCashOutForm* form)
    : QWidget(form)
    , FForm(form)
{
    setObjectName(QStringLiteral("StringGrid1"));
    // Without tracking, Qt reports moves only while a button is held, and hovering would not
    // preview a row.
    setMouseTracking(true);
    // Qt skips erasing the background here, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Each row takes one pixel more than RowHeight. RowAt and paintEvent use the same pitch;
    // change all three together or clicks will hit a different row from the one drawn.
    setFixedHeight(RowCount * (RowHeight() + 1));
}

int TAdvCashOutTable::RowHeight() const
{
    return ScaleToScreenDPI(16);
}

// Maps a position in the table to its row, or -1 when outside. With a row height of 16 the pitch
// is 17, so y = 16 is still row 0 and y = 17 is row 1.
int TAdvCashOutTable::RowAt(QPoint pos) const
{
    if (!rect().contains(pos))
        return -1;
    const int row = pos.y() / (RowHeight() + 1);
    return row < RowCount ? row : -1;
}

// Computes every row's outcomes afresh on each repaint, so a call to update() is enough to show
// new odds; no row figures are cached.
void TAdvCashOutTable::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    for (int row = 0; row < RowCount; ++row) {
        const QRect cell(0, row * (RowHeight() + 1), width(), RowHeight() + 1);
        const bool lit = row == FForm->CurrRow();
        const QColor background = pal.color(lit ? QPalette::Highlight : QPalette::Base);
        const QColor text = pal.color(lit ? QPalette::HighlightedText : QPalette::Text);
        painter.fillRect(cell, background);
        // The same mapping serves hovering and releasing, which keeps the drawn ratio equal to the
        // one previewed and placed.
        const int ratio = AdvGreenUpRowRatio(row, RowCount);
        QFont font = this->font();
        // The even split stands out in bold.
        font.setBold(ratio == 50);
        painter.setFont(font);
        const int top = cell.top() + 2;
        const int h = RowHeight() - 2;
        painter.setPen(text);
        painter.drawText(QRect(ScaleToScreenDPI(8), top, width(), h), Qt::AlignLeft | Qt::AlignTop,
                         RatioText(ratio));
        double win = 0, place = 0, lose = 0;
        ShownOutcomes(*FForm, ratio, win, place, lose);
        const auto figure = [&](int column, double amount) {
            // The highlighted row drops the profit and loss colours and keeps the palette's
            // highlight text, which is meant to be read on that background.
            painter.setPen(lit ? text : ReadableOn(SignalColor(amount), background));
            // Each figure starts at its head's left edge, so moving a head in LayoutHeads moves
            // the column as well.
            painter.drawText(QRect(FForm->HeadLeft(column), top, width(), h),
                             Qt::AlignLeft | Qt::AlignTop, MoneyText(amount));
        };
        figure(0, win);
        if (FForm->EachWay())
            figure(1, place);
        figure(2, lose);
    }
}

void TAdvCashOutTable::mouseMoveEvent(QMouseEvent* event)
{
    FForm->SetCurrRow(RowAt(event->position().toPoint()));
}

void TAdvCashOutTable::mouseReleaseEvent(QMouseEvent* event)
{
    // A press grabs the mouse, so a button released outside the table still arrives here; RowAt
    // then gives -1 and the window closes without a bet.
    if (event->button() == Qt::LeftButton)
        FForm->TableRelease(RowAt(event->position().toPoint()));
}

void TAdvCashOutTable::leaveEvent(QEvent*)
{
    // No row is hovered any more, so the preview falls back to the slider's ratio.
    FForm->SetCurrRow(-1);
}

void TAdvCashOutTable::wheelEvent(QWheelEvent* event)
{
    // Accepting the event stops it from being passed on to the parent.
    event->accept();
}

// ---- The window ---------------------------------------------------------------

TAdvCashOutForm::TAdvCashOutForm(TSettings* settings)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint)
    , FSettings(settings)
{
    setObjectName(QStringLiteral("AdvCashOutForm"));
    // Closing destroys the window, and the destructor does the cleanup: preview bets, listener and
    // stored ratio.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Advanced Greening Up"));
    setAutoFillBackground(true);

    plHeader = new QWidget(this);
    plHeader->setObjectName(QStringLiteral("plHeader"));
    plHeader->setAutoFillBackground(true);
    {
        // A darker strip whose heads read in either look.
        QPalette pal = plHeader->palette();
        const QColor strip = pal.color(QPalette::Mid);
        pal.setColor(QPalette::Window, strip);
        pal.setColor(QPalette::WindowText, ToQColor(ContrastTextColor(ToTColor(strip))));
        plHeader->setPalette(pal);
    }
    const auto head = [this](const char* name, const QString& text) {
        auto* label = new QLabel(text, plHeader);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    Label1 = head("Label1", tr("Ratio"));
    lbHeaderPLIfWin = head("lbHeaderPLIfWin", tr("P/L if Win"));
    lbHeaderPLIfPlace = head("lbHeaderPLIfPlace", tr("P/L if Placed"));
    lbHeaderPLIfLose = head("lbHeaderPLIfLose", tr("P/L if Lose"));

    StringGrid1 = new TAdvCashOutTable(this);

    const auto label = [this](const char* name, const QString& text) {
        auto* result = new QLabel(text, this);
        result->setObjectName(QString::fromLatin1(name));
        return result;
    };
    lbPrc = label("lbPrc", RatioText(50));
    lbPLIfWin = label("lbPLIfWin", {});
    lbPLIfPlace = label("lbPLIfPlace", {});
    lbPLIfLose = label("lbPLIfLose", {});

    edPrc = new QSlider(Qt::Horizontal, this);
    edPrc->setObjectName(QStringLiteral("edPrc"));
    edPrc->setRange(0, 100);
    edPrc->setSingleStep(5);
    edPrc->setPageStep(5);
    edPrc->setTickInterval(5);
    edPrc->setTickPosition(QSlider::TicksBelow);
    connect(edPrc, &QSlider::valueChanged, this, [this](int value) {
        // Only multiples of 5 are ratios.
        const int snapped = (value + 2) / 5 * 5;
        if (snapped != value) {
            // This re-enters the handler with the snapped value, which does the update; the outer
            // call must return or the work would be done twice.
            edPrc->setValue(snapped);
            return;
        }
        if (!FPrcInChange)
            SliderChanged();
    });

    lbNewBet = label("lbNewBet", {});
    lbNewBet->setTextFormat(Qt::RichText);
    lbNewBet->setAutoFillBackground(true);

    btnOk = new QPushButton(tr("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // Uses the slider's own ratio, not a hovered row's. PlacePrcBet copies what it needs, so
        // closing straight afterwards is harmless to a bet still waiting for cancels.
        PlacePrcBet(SliderRatio());
        close();
    });

    auto* cmdHelp = new QAction(tr("&Help"), this);
    cmdHelp->setObjectName(QStringLiteral("cmdHelp"));
    cmdHelp->setShortcut(QKeySequence(Qt::Key_F1));
    cmdHelp->setShortcutContext(Qt::WindowShortcut);
    addAction(cmdHelp);
    connect(cmdHelp, &QAction::triggered, this,
            [this] { ShowHelpTopic(this, QStringLiteral("Advanced_Greening_Up_Dialog.htm")); });

    // Fixed places, scaled from the design size.
    const int width = ScaleToScreenDPI(305);
    plHeader->setGeometry(0, 0, width, ScaleToScreenDPI(33));
    Label1->move(ScaleToScreenDPI(8), ScaleToScreenDPI(10));
    int y = plHeader->height();
    StringGrid1->setGeometry(0, y, width, StringGrid1->height());
    y += StringGrid1->height() + ScaleToScreenDPI(10);
    lbPrc->move(ScaleToScreenDPI(8), y);
    // Only y matters here; LayoutHeads sets x to match the heads and keeps this y.
    lbPLIfWin->move(0, y);
    lbPLIfPlace->move(0, y);
    lbPLIfLose->move(0, y);
    y += ScaleToScreenDPI(24);
    edPrc->setGeometry(ScaleToScreenDPI(8), y, width - ScaleToScreenDPI(16), ScaleToScreenDPI(30));
    y += ScaleToScreenDPI(40);
    lbNewBet->setGeometry(ScaleToScreenDPI(8), y, width - ScaleToScreenDPI(16), ScaleToScreenDPI(24));
    const QSize okSize(ScaleToScreenDPI(75), ScaleToScreenDPI(25));
    y += ScaleToScreenDPI(40);
    btnOk->setGeometry((width - okSize.width()) / 2, y, okSize.width(), okSize.height());
    setFixedSize(width, y + okSize.height() + ScaleToScreenDPI(12));

    // Setup has not run yet, so there is no position to show: the flag lets the stored ratio reach
    // the slider, snapped if need be, without calling SliderChanged. showEvent makes that call
    // later.
    FPrcInChange = true;
    edPrc->setValue(AppOptions().AdvGreenUpRatio());
    FPrcInChange = false;
    LayoutHeads();
    CurrentForm = this;
}

TAdvCashOutForm::~TAdvCashOutForm()
{
    // The grid outlives this window, and the preview bet would otherwise stay in its figures.
    if (FMarketView)
        FMarketView->ClearWhatIfBets();
    // The listener's callback holds a bare pointer to this window, so it has to be removed before
    // the window is gone.
    StopListening();
    TOptions& options = AppOptions();
    // The ratio is kept however the window closes, with or without a bet, and is the slider's
    // start value next time.
    options.SetAdvGreenUpRatio(SliderRatio());
    // A settings file that cannot be written must not bring the program down
    // from a destructor; the ratio stays for this run.
    try {
        options.WriteOptions();
    } catch (const std::exception&) {
    }
}

void TAdvCashOutForm::Setup(TMarketView* view, qint32 exchangeId, qint32 marketId,
                            qint32 selectionId, double handicap, double fixedPrice)
{
    // A cached market is kept only for the same view, exchange and market; another runner of that
    // market can reuse it. After a reset, Refresh looks the market up again.
    if (view != FMarketView || exchangeId != FExchangeId || marketId != FMarketId)
        FMarket.reset();
    FMarketView = view;
    FDialogMarket.Take(view);
    FExchangeId = exchangeId;
    FMarketId = marketId;
    FSelectionId = selectionId;
    FHandicap = handicap;
    FFixedPrice = fixedPrice;
    StartListening();
}

void TAdvCashOutForm::StartListening()
{
    // One listener per window: a repeated show for the same market keeps it.
    auto found = FindEventPriceData(FExchangeId, FMarketId);
    if (found == FEPD && FPriceListener)
        return;
    // Has to come before FEPD is replaced, since the old listener must be removed from the price
    // data that created it.
    StopListening();
    FEPD = std::move(found);
    // With no price data for the market the window still works, but prices do not trigger a
    // refresh.
    if (!FEPD)
        return;
    FPriceListener = FEPD->AddPriceListener();
    FPriceListener->SetOnPriceChange([this](TObject*) { Refresh(); });
}

// Safe to repeat: both members are cleared, so a second call finds nothing to remove.
void TAdvCashOutForm::StopListening()
{
    if (FEPD && FPriceListener)
        FEPD->RemovePriceListener(FPriceListener);
    FPriceListener = nullptr;
    FEPD.reset();
}

int TAdvCashOutForm::SliderRatio() const
{
    return edPrc->value();
}

// A hovered row takes precedence over the slider. This drives the preview only; placing passes its
// ratio explicitly.
int TAdvCashOutForm::ShownRatio() const
{
    return FCurrRow >= 0 ? AdvGreenUpRowRatio(FCurrRow, TAdvCashOutTable::RowCount) : SliderRatio();
}

// Column 0 is win, 1 is place and 2 is lose; the index is not checked, so callers must stay within
// these.
int TAdvCashOutForm::HeadLeft(int column) const
{
    const QLabel* heads[] = {lbHeaderPLIfWin, lbHeaderPLIfPlace, lbHeaderPLIfLose};
    return heads[column]->x();
}

void TAdvCashOutForm::LayoutHeads()
{
    const int top = ScaleToScreenDPI(10);
    if (FEachWay) {
        // Three heads need more room than the design's spacing leaves the
        // placed head at today's font sizes.
        lbHeaderPLIfWin->move(ScaleToScreenDPI(86), top);
        lbHeaderPLIfPlace->move(ScaleToScreenDPI(160), top);
        lbHeaderPLIfLose->move(ScaleToScreenDPI(240), top);
    } else {
        lbHeaderPLIfWin->move(ScaleToScreenDPI(120), top);
        lbHeaderPLIfLose->move(ScaleToScreenDPI(200), top);
    }
    lbHeaderPLIfPlace->setVisible(FEachWay);
    lbPLIfPlace->setVisible(FEachWay);
    // The slider's figures line up under the same heads as the table's columns.
    lbPLIfWin->move(lbHeaderPLIfWin->x(), lbPLIfWin->y());
    lbPLIfPlace->move(lbHeaderPLIfPlace->x(), lbPLIfPlace->y());
    lbPLIfLose->move(lbHeaderPLIfLose->x(), lbPLIfLose->y());
}

// Reloads odds and outcomes, then the table and the new bet. While the market cannot be found it
// changes nothing, and the lookup is tried again on the next call.
void TAdvCashOutForm::Refresh()
{
    if (!FMarket) {
        if (IMainWindowServices* services = MainWindowServices())
            FMarket = services->FindMarket(FExchangeId, FMarketId);
    }
    if (!FMarket)
        return;
    {
        const TContenderList selections = CloneMarketSelections(FMarket.get());
        // If the runner is not in the list, the previous odds stay in use.
        if (const TContender* selection = FindContender(selections, FSelectionId, FHandicap)) {
            FCurrBackOdds = selection->BackOdd3();
            FCurrLayOdds = selection->LayOdd1();
        }
    }
    // The place figure is filled only in each-way mode, which showEvent must have set beforehand.
    if (FEachWay) {
        const TEachWayBetPL pl = CalcSelectionEachWayPL(FMarket.get(), FSelectionId, FHandicap);
        FCurrPLIfWin = pl.PLIfWin;
        FCurrPLIfPlace = pl.PLIfPlaced;
        FCurrPLIfLose = pl.PLIfLose;
    } else {
        const TBetPL pl = CalcSelectionWinLosePL(FMarket.get(), FSelectionId, FHandicap);
        FCurrPLIfWin = pl.PLIfWin;
        FCurrPLIfLose = pl.PLIfLose;
    }
    StringGrid1->update();
    UpdateNewBet();
}

// Gathers the stored position, odds, options and market terms and leaves the arithmetic to
// CalcAdvGreenUpBet. It changes nothing, so painting can call it for every row. An empty result
// means there is no bet for the ratio.
std::optional<TAdvGreenUpBet> TAdvCashOutForm::NewBet(int ratio) const
{
    TAdvGreenUpInput input;
    input.WinPL = FCurrPLIfWin;
    input.PlacePL = FCurrPLIfPlace;
    input.LosePL = FCurrPLIfLose;
    input.BestBack = FCurrBackOdds;
    input.BestLay = FCurrLayOdds;
    input.FixedPrice = FFixedPrice;
    input.PriceKind = AppOptions().GreeningUpPrice();
    if (FMarketView) {
        // The terms of the window's market, whatever the grid shows now.
        const TDialogMarketTerms& terms = FDialogMarket.Terms();
        input.AsianHandicap = terms.AHMarket;
        // Zero marks a market treated as plain win or lose.
        input.EachWayDivisor = FEachWay ? terms.EachWayDivisor : 0;
        input.CommissionPercent = terms.Comission;
        input.DiscountPercent = terms.ComissionDiscount;
    }
    input.NetPL = FSettings && FSettings->property("ManualNetPL").toBool();
    return CalcAdvGreenUpBet(input, ratio);
}

void TAdvCashOutForm::SliderChanged()
{
    const int ratio = SliderRatio();
    lbPrc->setText(RatioText(ratio));
    double win = 0, place = 0, lose = 0;
    ShownOutcomes(*this, ratio, win, place, lose);
    const auto show = [this](QLabel* label, double amount) {
        label->setText(MoneyText(amount));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText,
                     ReadableOn(SignalColor(amount), palette().color(QPalette::Window)));
        label->setPalette(pal);
        // The labels have no layout, so a longer amount would be cut off without resizing.
        label->adjustSize();
    };
    show(lbPLIfWin, win);
    if (FEachWay)
        show(lbPLIfPlace, place);
    show(lbPLIfLose, lose);
    UpdateNewBet();
}

void TAdvCashOutForm::UpdateNewBet()
{
    const auto bet = NewBet(ShownRatio());
    // A bet may exist with a zero stake; that is shown as "n/a" and neither previewed nor placed.
    const bool placeable = bet && bet->Stake > 0;
    QString markup = tr("New Bet:") + QLatin1Char(' ');
    if (!placeable) {
        markup += QStringLiteral("<b>") + tr("n/a") + QStringLiteral("</b>");
    } else {
        const TRgbColor background = bet->Side == btBack ? NewBackBetColor : NewLayBetColor;
        const TColor text = ContrastTextColor(ToTColor(QColor::fromRgb(background)));
        markup += QStringLiteral(R"(<b><f color="%1" bgcolor="%2">%3 @ %4</f></b>)")
                      .arg(ColorToHexStr(ToQColor(text).rgb()), ColorToHexStr(background),
                           MoneyText(bet->Stake), QString::number(bet->Price, 'f', 2));
    }
    lbNewBet->setText(MarkupToRichText(markup));

    if (!FMarketView)
        return;
    // Clearing first, even when nothing is placeable, keeps old previews from piling up as the
    // ratio or the odds change.
    FMarketView->ClearWhatIfBets();
    // A grid that shows another market now gets none of this one's bets.
    if (placeable && FDialogMarket.Grid()) {
        FMarketView->AppendWhatIfBet(FSelectionId, bet->Price, bet->Stake, bet->Side);
        FMarketView->RecalcWhatIfData();
    }
}

void TAdvCashOutForm::SetCurrRow(int row)
{
    // Mouse moves arrive in quick succession; the bet and the grid's preview are recalculated only
    // when the row changes.
    if (row != FCurrRow) {
        FCurrRow = row;
        UpdateNewBet();
    }
    StringGrid1->update();
}

// A release on a row places that row's bet at once, without Ok; -1 places nothing. The window
// closes either way.
void TAdvCashOutForm::TableRelease(int row)
{
    if (row >= 0)
        PlacePrcBet(AdvGreenUpRowRatio(row, TAdvCashOutTable::RowCount));
    close();
}

void TAdvCashOutForm::PlacePrcBet(int ratio)
{
    // Calculated again at this moment, so it uses the latest stored odds, not those of the last
    // repaint.
    const auto bet = NewBet(ratio);
    // Written as a negated comparison so that a stake that is not a number is rejected too.
    if (!bet || !(bet->Stake > 0) || !FMarket)
        return;
    const TOptions& options = AppOptions();
    const QString record = EncodePlaceInstruction(FSelectionId, bet->Side, options.BetPersistence(),
                                                  bet->Price, bet->Stake, FHandicap, bcE, 0);
    // The closures below hold the market, record and ratio by value and never this window, because
    // both callers close it right after this method returns.
    const std::shared_ptr<TAutoMarket> market = FMarket;
    const auto place = [market, record, ratio] {
        const IEventLogEntry entry =
            NewEventLogEntry(eiUser, QStringLiteral("Advanced greening up %1").arg(RatioText(ratio)));
        market->AsyncPlaceBets(record, true, false, 0, false, {}, {}, {}, 0, true, entry);
    };
    if (options.GreenUpCancelSelectionBets()) {
        // The queue runs requests side by side and completes them on its
        // workers: the bet goes on this thread once every cancel request of
        // the runner has completed (done or failed), never before. The count
        // starts high so that no early completion reaches zero before the
        // number of requests is known.
        constexpr int Unknown = 1 << 20;
        auto pending = std::make_shared<std::atomic<int>>(Unknown);
        // Queued on the application object, which is still there when the window is not, and which
        // brings the call from a worker back to the main thread.
        const auto placeHere = [place] { QMetaObject::invokeMethod(qApp, place, Qt::QueuedConnection); };
        TSelectionData selection;
        // Both sides are named, so the runner's back and lay bets are cancelled alike.
        InitSelectionData(selection, FSelectionId, TBidTypes({btBack, btLay}), FHandicap);
        const auto cancels = CancelSelectionsBets(
            FMarket, {selection}, false,
            [] { return NewEventLogEntry(eiUser, QStringLiteral("Advanced greening up: cancel the runner's bets")); },
            [pending, placeHere](const IRequestPtr&, const Exception*) {
                // fetch_sub returns the value before subtraction, so 1 means this was the last
                // outstanding cancel.
                if (pending->fetch_sub(1) == 1)
                    placeHere();
            });
        const int count = cancels ? static_cast<int>(cancels->size()) : 0;
        if (count > 0) {
            // Replaces the high start with the real number. With 3 cancels and 1 already done, the
            // counter holds Unknown - 1 and becomes 2, so the last completion places the bet. If
            // all 3 are done, the old value is Unknown - 3 and the bet is placed here. Just one of
            // the two paths can fire.
            if (pending->fetch_add(count - Unknown) == Unknown - count)
                placeHere();
            return;
        }
    }
    // Reached when cancelling is switched off or there was nothing to cancel.
    place();
}

void TAdvCashOutForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The order matters: the mode decides the heads and which outcomes Refresh calculates, and
    // SliderChanged then displays those outcomes.
    FEachWay = FMarketView && CompareDouble(FDialogMarket.Terms().EachWayDivisor, 0) > 0;
    LayoutHeads();
    Refresh();
    SliderChanged();
}

void TAdvCashOutForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TAdvCashOutForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // The window closes like a popup when it loses focus, but only after it has been active once;
    // an activation change during opening must not close it. The visibility test avoids a second
    // close while it is already being hidden.
    if (isActiveWindow())
        FWasActive = true;
    else if (FWasActive && isVisible())
        close();
}

TAdvCashOutForm* AdvCashOutForm()
{
    return CurrentForm.data();
}

void ShowAdvCashOut(TMarketView* view, QPoint point, qint32 exchangeId, qint32 marketId,
                    qint32 selectionId, double handicap, double fixedPrice, TSettings* settings)
{
    TAdvCashOutForm* form = CurrentForm.data();
    if (!form)
        form = new TAdvCashOutForm(settings);
    // Comes before show(), as showEvent takes the each-way mode from the terms stored here.
    form->Setup(view, exchangeId, marketId, selectionId, handicap, fixedPrice);
    QScreen* screen = QGuiApplication::screenAt(point);
    // The point may lie on no screen; the primary one is used then, and with none at all the
    // window opens at the raw point.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QPoint pos = point;
    if (screen)
        pos = AdvGreenUpWindowPos(point, form->frameGeometry().size(), screen->availableGeometry());
    form->move(pos);
    form->show();
    // The frame is known once shown: a window near an edge must still fit.
    if (screen) {
        const QPoint shown = AdvGreenUpWindowPos(point, form->frameGeometry().size(), screen->availableGeometry());
        if (shown != form->frameGeometry().topLeft())
            form->move(shown);
    }
    form->raise();
    form->activateWindow();
}
