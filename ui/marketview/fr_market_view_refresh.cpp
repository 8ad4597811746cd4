// The refresh routines of the market view: the header, the status bar, the
// price grid and the time to the off. Market data is copied under the
// holders' read locks and drawn after they are released.

#include "fr_market_view.h"

#include <automation/auto_market.h>
#include <exchange/exchange_session.h>
#include <market/exchange_wallet.h>
#include <market/market_helpers.h>
#include <market/soccer_scores.h>
#include <market/tennis_scores.h>
#include <model/account_currency.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/color_helpers.h>
#include <ui/marketview/fr_grid.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/markup_text.h>

#include "market_view_host.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QStyle>

#include <cmath>

namespace {

// The price-move colours of the last-traded-price flash ($BBGGRR).
constexpr TColor PriceFallColor = 0x6A6AFF;
constexpr TColor PriceRiseColor = 0x6AFF6A;
// The bytes run blue, green, red, so 0x00FFFF is yellow here, not cyan.
constexpr TColor PriceSameColor = 0x00FFFF;
constexpr int HighlightLTPMs = 800;

void SetLabelColors(QLabel* label, TColor background, TColor text)
{
    // Works on a copy of the label's palette, so colours not named here are kept. Passing clNone
    // leaves the background as it is.
    QPalette palette = label->palette();
    if (background != clNone)
        palette.setColor(QPalette::Window, ToQColor(background));
    palette.setColor(QPalette::WindowText, ToQColor(text));
    label->setPalette(palette);
}

// Pads with a zero to two places, 7 to "07"; a longer number is not cut.
QString TwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// Handicaps and prices are doubles, so equality means a difference below 0.001.
bool SameValue(double a, double b) { return std::fabs(a - b) < 0.001; }

} // namespace

// The limits are inclusive: a delay of 1 is lime, 5 is still yellow, and 6 is red with white text.
// Zero would also give lime, but UpdateMarketView asks only for delays above 0.
void TMarketViewFrame::InplayDelayColors(int delay, TColor& background, TColor& text)
{
    if (delay <= 1) {
        background = 0x00FF00; // lime
        text = 0;
    } else if (delay <= 5) {
        background = 0x00FFFF; // yellow
        text = 0;
    } else {
        background = 0x0000FF; // red
        text = 0xFFFFFF;
    }
}

// The sign is dropped here, and UpdateTimeToStart adds the minus where one is wanted. 93784
// seconds give "1 day, 02:03:04"; under a whole day the day part is left out.
QString TMarketViewFrame::FormatTimeToStart(double days)
{
    // Whole milliseconds first, so that a date's rounding error never shows
    // an exact hour as 59:59; then every part truncated.
    const qint64 ms = std::llround(std::fabs(days) * 86400000.0);
    const qint64 seconds = ms / 1000;
    const qint64 wholeDays = seconds / 86400;
    QString text;
    if (wholeDays > 0)
        text = QStringLiteral("%1 %2, ").arg(wholeDays).arg(
            TranslateText(wholeDays == 1 ? QStringLiteral("day") : QStringLiteral("days")));
    // The operators run from left to right: the remainder drops the whole days first, then the
    // division counts the hours. For 93784 seconds that is 7384 / 3600 = 2.
    const int hours = static_cast<int>(seconds % 86400 / 3600);
    const int minutes = static_cast<int>(seconds % 3600 / 60);
    return text + TwoDigits(hours) + QLatin1Char(':') + TwoDigits(minutes) + QLatin1Char(':')
        + TwoDigits(static_cast<int>(seconds % 60));
}

void TMarketViewFrame::InitGridView(const std::shared_ptr<TAutoMarket>& market)
{
    // 1. A race status older than 5 s is dropped.
    {
        // The write lock lives only in this block. It has to be gone before the read lock on the
        // same market info is taken below.
        auto info = market->MarketInfo().WriteLocked();
        // Times are counted in days, so 5 seconds are 5.0 / 86400. The time stamp is cleared along
        // with the text.
        if (!info->RaceStatus().isEmpty()
            && Clock().Now() - info->RaceStatusLastRefresh() > 5.0 / 86400) {
            info->SetRaceStatus(QString());
            info->SetRaceStatusLastRefresh(0);
        }
    }
    // 2.
    UpdateTVBtn();
    // 3. Title and the grid's market.
    QString title;
    // Filled under the lock and used after it, so the labels and the check box are updated without
    // holding the market.
    bool bsp = false;
    bool discount = false;
    {
        auto info = market->MarketInfo().ReadLocked();
        title = FormatMarketTitle(*info);
        bsp = info->BSPMarket();
        MarketView1->Market = market;
        MarketView1->CountryCode = info->CountryISO3();
        MarketView1->ProductId = market->ExchangeId();
        MarketView1->EventId = market->MarketId();
        MarketView1->EventName = info->GetFullMarketName();
        MarketView1->SetAHMarket(info->BettingType() == mtAHDouble || info->BettingType() == mtAHSingle);
        MarketView1->SetNumberOfWinners(info->NumberOfWinners());
        MarketView1->SetComission(info->MarketBaseRate());
        MarketView1->MarketType = info->BettingType();
        discount = info->DiscountAllowed();
    }
    lbEventName->setText(MarkupToRichText(title));
    chkShowBSP->setVisible(bsp);
    GridFrame1->SetBSPMarket(bsp);
    // A market that does not allow the discount gets 0, which also replaces a value left by the
    // previous market.
    MarketView1->SetComissionDiscount(discount ? GetCommissionDiscount(1) : 0);
    // 4.
    MarketView1->CurrencySign = GetAccountCurrencySymbol();
    // 5.
    StartTimeUpdateTimerTimer();
    // 6. The rows, copied under the selections' lock.
    MarketView1->ClearView();
    {
        // The rows are the grid's own copies. Later refreshes update them by runner and do not
        // point into the market's list, which may change once the lock is released.
        auto selections = market->Selections().ReadLocked();
        for (const auto& source : *selections) {
            const TContender* contender = source->AsContender();
            if (!contender)
                continue;
            // Clone hands over a pointer of the base type, so it is released, cast and wrapped
            // again at once to keep a single owner. The cast is valid because AsContender has just
            // confirmed the type; entries that are no contenders were skipped.
            MarketView1->AppendItem(std::unique_ptr<TContender>(
                static_cast<TContender*>(contender->Clone().release())));
        }
    }
    // A newly shown market starts at its first row instead of at the previous market's scroll
    // position.
    MarketView1->verticalScrollBar()->setValue(0);
}

// The part of a refresh that concerns the market as a whole: title, delay, status and commands.
// The rows and prices are handled by UpdateGridView. Everything needed is copied in one locked
// block, so the values belong to the same moment.
void TMarketViewFrame::UpdateMarketView(const std::shared_ptr<TAutoMarket>& market)
{
    // 1. Copies under the lock.
    QString title, status;
    int delay = 0, winners = 0;
    bool bsp = false;
    double eachWayDivisor = 0;
    {
        auto info = market->MarketInfo().ReadLocked();
        title = FormatMarketTitle(*info);
        delay = info->InplayDelay();
        status = info->MarketStatus();
        winners = info->NumberOfWinners();
        bsp = info->BSPMarket();
        eachWayDivisor = info->EachWayDivisor();
    }
    lbEventName->setText(MarkupToRichText(title));
    // 2.
    const bool closed = status.toUpper() == QLatin1String("CLOSED");
    // The status is compared in upper case, so its spelling in the source does not matter. A
    // status that is neither closed nor suspended clears both states in the grid.
    const bool suspended = status.toUpper() == QLatin1String("SUSPENDED");
    // 3.
    lbInplayDelay->setVisible(delay > 0);
    if (delay > 0) {
        lbInplayDelay->setText(TranslateText(QLatin1String(MVInplayDelayText)).arg(delay));
        TColor background = 0, text = 0;
        InplayDelayColors(delay, background, text);
        SetLabelColors(lbInplayDelay, background, text);
    }
    // 4.
    MarketView1->SetNumberOfWinners(winners);
    MarketView1->SetSuspended(suspended);
    MarketView1->SetUnAvailable(closed);
    GridFrame1->SetInplayDelay(delay);
    MarketView1->SetEachWayDivisor(eachWayDivisor);
    chkShowBSP->setVisible(bsp);
    GridFrame1->SetBSPMarket(bsp);
    // 5.
    UpdateInPlayLabel(delay > 0);
    // 6.
    UpdateHeaderCommands();
    // A race timer that is already running is left alone by this refresh.
    if (!RaceTimer.isActive())
        UpdateRaceTimer();
    // 7.
    UpdateRulesPage(market);
}

// Chooses between "In-play", "Going in-play" and nothing. Being in play takes precedence, so the
// turning flag is read only when the market is not in play yet.
void TMarketViewFrame::UpdateInPlayLabel(bool inPlay)
{
    bool turning = false;
    if (!inPlay && FMarket) {
        auto info = FMarket->MarketInfo().ReadLocked();
        turning = info->TurningInplay();
    }
    const QString inPlayText = TranslateText(QStringLiteral("In-play"));
    const QString goingText = TranslateText(QStringLiteral("Going in-play"));
    const auto picture = [this](bool goingInPlay) {
        // The in-play sign: the play mark, dimmed while only going in play.
        return style()
            ->standardIcon(QStyle::SP_MediaPlay)
            .pixmap(13, 13, goingInPlay ? QIcon::Disabled : QIcon::Normal);
    };
    if (inPlay || turning) {
        const QString wanted = inPlay ? inPlayText : goingText;
        // The label's text doubles as the record of which picture is shown. Both change together,
        // and only when the text differs, so a refresh without a change does not build the picture
        // again.
        if (lbClassicInPlay->text() != wanted) {
            lbClassicInPlay->setText(wanted);
            imgInPlay->setPixmap(picture(!inPlay));
        }
        lbClassicInPlay->show();
        imgInPlay->show();
    } else {
        lbClassicInPlay->hide();
        imgInPlay->hide();
        // The hidden label is put back to its in-play text together with the matching picture.
        // Changing only one would break the comparison above, which judges the picture by the
        // text.
        if (lbClassicInPlay->text() != inPlayText) {
            lbClassicInPlay->setText(inPlayText);
            imgInPlay->setPixmap(picture(false));
        }
    }
}

void TMarketViewFrame::UpdateGridView(const std::shared_ptr<TAutoMarket>& market)
{
    // 1. A copy of the selections, so nothing below holds the market's lock.
    TContenderList copy;
    {
        // All that follows works on this copy, so the lock is held only for the copying and not
        // while the grid is changed, sorted and drawn.
        auto selections = market->Selections().ReadLocked();
        CopyContenderList(*selections, copy);
    }
    // 2. Rows of runners that left the market go.
    for (int row = MarketView1->ItemCount() - 1; row >= 0; --row) {
        // Rows are visited from the last to the first, so a removal does not move the rows still
        // to be visited. The handicap is part of the key, because one runner can appear at several
        // handicaps.
        const TContender* item = MarketView1->GetItem(row);
        if (!FindContender(copy, item->ContenderId(), item->Handicap()))
            MarketView1->RemoveSelection(row);
    }
    // The ladder event, looked up once: only its runners carry traded volumes.
    const TLadderEvent* ladderEvent = nullptr;
    if (auto* host = MarketViewHost())
        ladderEvent = host->FindLadderEvent(market->MarketId(), market->ExchangeId());
    const auto onLadder = [ladderEvent](const TContender& runner) {
        // Without a host, or when the market is on no ladder, every runner answers false and the
        // rows' traded volumes are not assigned.
        if (!ladderEvent)
            return false;
        for (const TLadderSelectionInfo& info : ladderEvent->SelectionList) {
            if (info.SelectionId == runner.ContenderId() && SameValue(info.Handicap, runner.Handicap()))
                return true;
        }
        return false;
    };
    // 3. Every runner in the market's order.
    const bool highlightLTP = FSettings->FGridHighlightLTP;
    double total = 0;
    for (const auto& entry : copy) {
        const TContender* source = entry->AsContender();
        if (!source)
            continue;
        // 3.1
        total += source->TotalAmountMatched();
        // 3.2
        TContender* row = MarketView1->FindContender(source->ContenderId(), source->Handicap());
        // The clone moves into the grid, so the row is looked up again to get a pointer to the
        // stored one. The steps below then treat new and known rows alike.
        if (!row) {
            MarketView1->AppendItem(
                std::unique_ptr<TContender>(static_cast<TContender*>(source->Clone().release())));
            row = MarketView1->FindContender(source->ContenderId(), source->Handicap());
        } else if (row->ContenderName().isEmpty()) {
            row->SetContenderName(source->ContenderName());
        }
        // 3.3 The last-traded-price flash.
        if (highlightLTP && source->TotalAmountMatched() - row->TotalAmountMatched() >= 0.001
            && row->LastPriceMatched() > 1) {
            // The row still holds the figures of the last refresh, so this comparison must come
            // before step 3.6 overwrites them. A fall from 3.5 to 3.4 gives about -0.1 and the
            // fall colour; more money at the same price flashes in the colour for no change. An
            // old price of 1 or less counts as no earlier trade.
            const double change = source->LastPriceMatched() - row->LastPriceMatched();
            const TColor color = SameValue(change, 0) ? PriceSameColor
                : change < 0                          ? PriceFallColor
                                                      : PriceRiseColor;
            MarketView1->AddHighlightLTP(row, color, HighlightLTPMs);
        }
        // 3.4 Prices, amounts cut to whole units.
        row->ClearBackAmounts();
        // Old levels are cleared before the new ones are set. Without that, a price no longer
        // offered would stay in the row with its last amount.
        row->ClearLayAmounts();
        row->ReserveLadders(source->BackPrices().size(), source->LayPrices().size());
        // An amount of 152.87 is stored as 152, and one below 1 as 0. Only the levels are cut; the
        // matched totals below keep their fractions.
        for (const TPriceItem& level : source->BackPrices())
            row->SetBackAmount(level.BFOdds, std::trunc(level.Amount));
        for (const TPriceItem& level : source->LayPrices())
            row->SetLayAmount(level.BFOdds, std::trunc(level.Amount));
        // 3.5
        if (onLadder(*source))
            row->AssignTradedVolumes(*source);
        // 3.6
        row->SetTradedVolumeRefreshTime(source->TradedVolumeRefreshTime());
        row->SetTradedVolumeTotalAmtMatched(source->TradedVolumeTotalAmtMatched());
        row->SetStartPos(source->StartPos());
        row->SetDefPos(source->DefPos());
        // From here on the row carries the new total, and the next refresh measures its flash
        // against it. The last price two lines below plays the same part.
        row->SetTotalAmountMatched(source->TotalAmountMatched());
        row->SetLastAmountTraded(source->LastAmountTraded());
        row->SetLastPriceMatched(source->LastPriceMatched());
        row->SetReductionFactor(source->ReductionFactor());
        row->SetHandicap(source->Handicap());
        row->SetFarSP(source->FarSP());
        row->SetNearSP(source->NearSP());
        row->SetActualSP(source->ActualSP());
        row->SetStatus(source->Status());
        row->SetProfitLoss(source->ProfitLoss());
        row->SetPLIfLose(source->PLIfLose());
        row->SetPLIfPlace(source->PLIfPlace());
        row->SetPLIfWin(source->PLIfWin());
    }
    // 4.
    MarketView1->SortItems();
    // 5.
    QString sign;
    // With no host or no session the sign stays empty and the total is shown without a currency.
    if (auto* host = MarketViewHost()) {
        if (TBetfair* session = host->HostSession())
            sign = session->CurrencySign();
    }
    // The total is the sum over the contenders, rounded down and grouped by the locale: 1234567.8
    // reads 1,234,567 in an English one.
    lbClassicTotalMatched->setText(TranslateText(QLatin1String(MVTotalMatchedText))
                                       .arg(sign + QLocale().toString(std::floor(total), 'f', 0)));
    // 6. The grid frame's counts and book percentages; the grid.
    MarketView1->UpdateFavNumbers();
    // The counts and percentages come after the loop and the sort, when each row has its new
    // figures.
    GridFrame1->UpdateClassicBookPerc();
    GridFrame1->UpdateSelCount();
    GridFrame1->UpdateSPBtnCols();
    UpdateGridCommands();
    MarketView1->UpdateScrollBars();
    UpdateGridRowLooks();
}

void TMarketViewFrame::StartTimeUpdateTimerTimer()
{
    // No market means no time to show, so the label is hidden; it is shown again on the first call
    // with a market.
    if (!FMarket) {
        lbTimeToStart->hide();
        return;
    }
    lbTimeToStart->show();
    bool inPlay = false;
    // Zero stands for an unknown start; UpdateTimeToStart treats anything up to 1 that way.
    TDateTime start = 0;
    {
        auto info = FMarket->MarketInfo().ReadLocked();
        // An actual start counts only if it lies after the beginning of 2000, which rules out an
        // unset date. Otherwise the scheduled start is used, unless it is marked invalid, and
        // failing that the start stays 0.
        if (info->ActualStartTime() > EncodeDate(2000, 1, 1))
            start = info->ActualStartTime();
        else if (!info->MarketStartTimeInvalid())
            start = info->MarketStartTime();
        inPlay = info->InplayDelay() > 0;
    }
    UpdateTimeToStart(inPlay, start);
}

void TMarketViewFrame::UpdateTimeToStart(bool inPlay, TDateTime start)
{
    // Taken from the frame before the next line, where a local variable named palette hides the
    // method of the same name.
    const QColor windowText = palette().color(QPalette::WindowText);
    QPalette palette = lbTimeToStart->palette();
    if (start <= 1) {
        lbTimeLabel->setText(TranslateText(inPlay ? QStringLiteral("Time from Start")
                                                  : QStringLiteral("Time until Start"))
                             + QLatin1Char(':'));
        lbTimeToStart->setText(TranslateText(QStringLiteral("unknown")));
        // The colour is reset as well, since the label may still carry the profit or loss colour
        // of an earlier call.
        palette.setColor(QPalette::WindowText, windowText);
        lbTimeToStart->setPalette(palette);
        return;
    }
    const double d = start - Clock().Now();
    QString value = FormatTimeToStart(d);
    // 90 seconds after the start, a market in play shows "00:01:30" in the profit colour. One not
    // yet in play is late and shows "-00:01:30" in the loss colour. Exactly at the start the time
    // still counts as until the start.
    if (d < 0) {
        lbTimeLabel->setText(TranslateText(QStringLiteral("Time from Start")) + QLatin1Char(':'));
        if (inPlay) {
            palette.setColor(QPalette::WindowText, ToQColor(ProfitColor));
        } else {
            value.prepend(QLatin1Char('-'));
            palette.setColor(QPalette::WindowText, ToQColor(LossColor));
        }
    } else {
        lbTimeLabel->setText(TranslateText(QStringLiteral("Time until Start")) + QLatin1Char(':'));
        palette.setColor(QPalette::WindowText, windowText);
    }
    lbTimeToStart->setText(value);
    lbTimeToStart->setPalette(palette);
}

// ---- Live scores ------------------------------------------------------------------------------

void TMarketViewFrame::TrackTennisScore(const std::shared_ptr<TAutoMarket>& market)
{
    if (!market || !FSettings->FShowTennisLiveScore)
        return;
    bool inPlay = false;
    qint32 eventId = 0;
    // The check fills inPlay and eventId, so it must stand first in the condition. Comparing with
    // the remembered event keeps repeated calls for the same match from registering it again.
    if (IsTennisMarket(market.get(), inPlay, eventId) && inPlay && eventId != FTennisCurrEventId) {
        AddTennisScoreEvent(eventId);
        FTennisCurrEventId = eventId;
    }
}

void TMarketViewFrame::TrackSoccerScore(const std::shared_ptr<TAutoMarket>& market)
{
    if (!market || !FSettings->FShowFootballLiveScore)
        return;
    bool inPlay = false;
    qint32 eventId = 0;
    // Works as for tennis but with an id of its own, so the two sports do not overwrite each
    // other's event.
    if (IsSoccerMarket(market.get(), inPlay, eventId) && inPlay && eventId != FSoccerCurrEventId) {
        AddSoccerScoreEvent(eventId);
        FSoccerCurrEventId = eventId;
    }
}

void TMarketViewFrame::ResetTennisScore(const std::shared_ptr<TAutoMarket>& market)
{
    bool inPlay = false;
    qint32 eventId = 0;
    // Only a market of this sport clears the remembered event, whether in play or not. With the id
    // at 0, the next TrackTennisScore call for an event in play registers it again.
    if (market && IsTennisMarket(market.get(), inPlay, eventId))
        FTennisCurrEventId = 0;
}

void TMarketViewFrame::ResetSoccerScore(const std::shared_ptr<TAutoMarket>& market)
{
    bool inPlay = false;
    qint32 eventId = 0;
    // Clears the soccer id alone; an event tracked for tennis is not touched.
    if (market && IsSoccerMarket(market.get(), inPlay, eventId))
        FSoccerCurrEventId = 0;
}
