/*
 * Turns a finished or timed-out bet request into readable log text. FormatRequestLogText passes
 * the entry and its request to a short-lived TLogTextBuilder, whose Build finds the request's kind
 * by dynamic casts, picks a headline and builds the bet lines. The outcome comes from two values
 * copied at construction, the error text and the done flag, so headline, tail and bet lines agree
 * on it. Bet lines come from decoding the request's own records. Results from the exchange's
 * answer are added only after success, and a line that does not decode is left out without
 * stopping the rest.
 */
#include <market/request_log_text.h>

#include <market/bet_requests.h>
#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <model/account_currency.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/bets.h>
#include <model/clock.h>
#include <model/event_log.h>
#include <model/number_format.h>
#include <model/record_fields.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace {

const QString Indent(26, QLatin1Char(' '));
const QString LineBreak = QStringLiteral("\r\n");

// Any side other than btLay reads as "Back".
QString SideWord(TBidType side)
{
    return side == btLay ? QStringLiteral("Lay") : QStringLiteral("Back");
}

// Values other than bpIP and bpSP, including ones added to the enum later, read as "None".
QString PersistenceWord(TBetPersistence persistence)
{
    switch (persistence) {
    case bpIP:
        return QStringLiteral("Keep");
    case bpSP:
        return QStringLiteral("Take SP");
    default:
        return QStringLiteral("None");
    }
}

QString Num(double value)
{
    return FormatDecimal2(value);
}

QString Money(double value)
{
    return GetAccountCurrencySymbol() + Num(value);
}

// Ends the text's last sentence: a full stop unless it ends in one or a
// blank, then a blank.
void CloseSentence(QString& text)
{
    // Empty text stays empty, so the first sentence appended to it gets no leading full stop or
    // blank.
    if (text.isEmpty())
        return;
    // The last character is looked at again after the full stop may have been added. So "Placed"
    // and "Placed." both become "Placed. ", while "Placed. " stays as it is.
    const QChar last = text.back();
    if (last != QLatin1Char('.') && last != QLatin1Char(' '))
        text += QLatin1Char('.');
    if (text.back() != QLatin1Char(' '))
        text += QLatin1Char(' ');
}

// Only the text already there is closed, not the new sentence. A sentence added without a full
// stop, such as the market name, gets one when the next is appended; the last one keeps its own
// ending.
void AppendSentence(QString& text, const QString& sentence)
{
    CloseSentence(text);
    text += sentence;
}

// Decoders raise for a malformed field: such a line counts as not decoded.
template <typename T>
bool TryDecode(bool (*decode)(const QString&, T&), const QString& line, T& value)
{
    // On false the value may be partly filled, so callers skip the record and do not read it.
    try {
        return decode(line, value);
    } catch (const std::exception&) {
        return false;
    }
}

// Builds the text for one entry and is then dropped. It holds the entry by reference, so it must
// not outlive it, while the request and market are kept alive by shared pointers.
class TLogTextBuilder {
public:
    // The request must not be null, since the initialisers already call it. FMarket becomes null
    // when the request's market is not a TReadOnlyMarket; the text then has no market sentence and
    // selections read "unknown".
    TLogTextBuilder(TEventLogEntry& entry, const std::shared_ptr<ITransReq>& request)
        : FEntry(entry)
        , FRequest(request)
        , FMarket(std::dynamic_pointer_cast<TReadOnlyMarket>(request->Market()))
        , FError(request->ErrorMsg())
        , FDone(entry.Done())
    {
    }

    // Sets the description once, at the end. Both early returns, for a place request without a
    // headline and for an unknown kind of request, leave the entry's existing description
    // untouched.
    void Build()
    {
        QString details;
        QString headline;
        if (auto place = std::dynamic_pointer_cast<IPlaceReq>(FRequest)) {
            if (!PlaceHeadline(place, headline))
                return;
            details = PlaceDetails(place);
        } else if (auto cancel = std::dynamic_pointer_cast<ICancelReq>(FRequest)) {
            headline = Headline("Unable to cancel bet(s).", "Cancelled bet(s).", "cancel bet(s)");
            details = CancelDetails(*cancel);
        } else if (auto replace = std::dynamic_pointer_cast<IReplaceBetsReq>(FRequest)) {
            headline = Headline("Unable to replace bet(s).", "Replaced bet(s).", "replace bet(s)");
            details = ReplaceDetails(*replace);
        } else if (auto update = std::dynamic_pointer_cast<IUpdateBetsReq>(FRequest)) {
            headline = Headline("Unable to change bet(s) persistence.", "Changed bet(s) persistence.",
                                "change bet(s) persistence");
            details = UpdateDetails(*update);
        } else {
            return;
        }
        // The headline and its tail form the first line and the bets follow below. If no bet line
        // could be decoded, the details are empty and the text ends with the line break.
        FEntry.SetDescription(WithTail(headline) + LineBreak + details);
    }

private:
    // Chooses between three outcomes. An error text wins even when the entry is done; without an
    // error, a done entry counts as success; with neither, nothing is known about what the
    // exchange did, so the headline must not claim failure or success.
    QString Headline(const char* error, const char* done, const char* operation) const
    {
        if (!FError.isEmpty())
            return QString::fromLatin1(error);
        if (FDone)
            return QString::fromLatin1(done);
        return QStringLiteral("Result of the \"%1\" operation is UNKNOWN.").arg(QString::fromLatin1(operation));
    }

    bool PlaceHeadline(const std::shared_ptr<IPlaceReq>& place, QString& headline) const
    {
        const auto bets = std::dynamic_pointer_cast<IPlaceBetsReq>(place);
        // Without bet lines there is nothing to report, whatever the kind
        // (a green-up and a trade are bets requests too).
        if (bets && SplitRecordLines(bets->BetsToPlace()).isEmpty())
            return false;
        // The order of these tests matters. Green-up and trade requests also pass as
        // IPlaceBetsReq, so they are tested before the branches that count bet lines; moved below
        // them, they would be reported as plain single or multiple bets. By the time the lines are
        // counted there is at least one, so one line means a single bet and two or more mean
        // multiple. A kind that matches nothing returns false, and the entry keeps its
        // description.
        if (std::dynamic_pointer_cast<IPlaceGreenUpBetReq>(place))
            headline = Headline("Unable to place greening up bet", "Placed greening up bet.", "place greening up bet");
        else if (bets && bets->PlaceTrade())
            headline = Headline("Unable to place a trade.", "Placed a trade.", "place a trade");
        else if (bets && SplitRecordLines(bets->BetsToPlace()).size() == 1)
            headline = Headline("Unable to place a single bet.", "Placed a single bet.", "place a single bet");
        else if (bets || std::dynamic_pointer_cast<IPlaceMultipleBetsReq>(place))
            headline = Headline("Unable to place multiple bets.", "Placed multiple bets.", "place multiple bets");
        else if (std::dynamic_pointer_cast<IPlaceDutchingBetsReq>(place))
            headline = Headline("Unable to place dutching bets", "Placed dutching bets.", "place dutching bets");
        else if (std::dynamic_pointer_cast<IPlaceGreenUpAllBetsReq>(place))
            headline = Headline("Unable to place green up all bet(s)", "Placed green up all bet(s).",
                                "place green up all bet(s)");
        else if (std::dynamic_pointer_cast<IPlacePendingBetsReq>(place))
            headline = Headline("Unable to place offset bet(s).", "Placed offset bet(s).", "place offset bet(s)");
        else if (std::dynamic_pointer_cast<IPlaceAutoSLBetsReq>(place))
            headline = Headline("Unable to place stop loss bet(s).", "Placed stop loss bet(s).",
                                "place stop loss bet(s)");
        else if (std::dynamic_pointer_cast<IPlacePendingSingleStopLossBetsReq>(place))
            headline = Headline("Unable to place a single stop loss bet.", "Placed a single stop loss bet.",
                                "place a single stop loss bet");
        else if (std::dynamic_pointer_cast<IPlaceSLBetReq>(place))
            headline = Headline("Unable to place a close trade bet.", "Placed a close trade bet.",
                                "place a close trade bet");
        else
            return false;
        return true;
    }

    // Works on its own copy of the headline and adds the sentences in a fixed order: error, repeat
    // count, times, market, initiator.
    QString WithTail(QString text) const
    {
        if (!FError.isEmpty()) {
            // Some headlines have no full stop, so "Unable to place dutching bets" becomes "Unable
            // to place dutching bets. " before "Error: " is added.
            CloseSentence(text);
            text += QStringLiteral("Error: ") + FError;
        } else if (!FDone) {
            // Neither error nor completion is the same case that Headline reports as UNKNOWN. The
            // limit is kept in milliseconds and shown in seconds.
            CloseSentence(text);
            text += QStringLiteral("Error: ABNORMAL TIME (> %1 seconds) OF THE API CALL.")
                        .arg(EventLogEntryWaitMs / 1000);
        }
        // Only bets requests carry a repeat count, so the cast doubles as the null check for the
        // call after it.
        if (const auto bets = std::dynamic_pointer_cast<IPlaceBetsReq>(FRequest);
            bets && bets->RepeatCountOnSuccess() > 0)
            AppendSentence(text, QStringLiteral("Repeat on success: %1 time(s).").arg(bets->RepeatCountOnSuccess()));
        AppendSentence(text, QStringLiteral("Processed: %1.").arg(FormatEventLogTime(FRequest->ProcessedTime())));
        // A request that never reached the exchange has no submission time,
        // and so no duration to give.
        const TDateTime submitted = FRequest->SubmissionTime();
        if (submitted != 0) {
            // Times are in days, so a difference of 0.00001 becomes 864 ms. The end point is the
            // moment this text is built, not the processed time shown in the sentence before.
            const qint64 durationMs = std::llround((Clock().Now() - submitted) * MSecsPerDay);
            AppendSentence(text, QStringLiteral("Submitted: %1, Duration: %2 ms")
                                     .arg(FormatEventLogTime(submitted))
                                     .arg(durationMs));
        }
        if (FMarket) {
            QString name;
            {
                // The inner block releases the header's lock as soon as the name is copied, before
                // the text is built further.
                auto info = FMarket->MarketInfo().ReadLocked();
                name = info->GetFullMarketName();
            }
            AppendSentence(text, QStringLiteral("Market: ") + name);
        }
        switch (FEntry.Initiator()) {
        case eiUser:
            AppendSentence(text, QStringLiteral("Initiated by the User."));
            break;
        case eiSystem:
            AppendSentence(text, QStringLiteral("Initiated by the App."));
            break;
        case eiStrategy:
            AppendSentence(text, QStringLiteral("Initiated by the %1 strategy.").arg(FEntry.Strategy()));
            break;
        case eiNone:
            break;
        }
        return text;
    }

    // Finds the display name by id and handicap together, since one selection id can occur with
    // several handicaps. The tolerance of 0.001 lets 1.5 match a value that differs only by
    // rounding, while 1.5 and 1.75 stay apart. The name is taken while the selections are still
    // locked.
    QString SelectionName(qint64 selectionId, double handicap) const
    {
        if (FMarket) {
            auto selections = FMarket->Selections().ReadLocked();
            for (const auto& item : *selections) {
                const auto* selection = dynamic_cast<const TContender*>(item.get());
                if (selection && selection->ContenderId() == selectionId
                    && std::fabs(selection->Handicap() - handicap) <= 0.001)
                    return selection->GetSelectionNameToDraw();
            }
        }
        return QStringLiteral("unknown");
    }

    // Describes a bet by the numbers its category uses: size and price for bcE, the liability for
    // the others. For bcLoC the price is a limit on the odds, the lowest acceptable for a back and
    // the highest for a lay. A bcLoC lay with liability 20 and price 4 thus shows 20 marked as
    // liability, followed by "Max Odds" with 4.
    QString BetText(TBetCategory category, qint64 selectionId, TBidType side, double liability, double size,
                    double price, double handicap) const
    {
        const QString name = SelectionName(selectionId, handicap);
        // All values go into one arg call, which fills the places in a single pass. With chained
        // calls, a selection name containing something like "%1" would itself be filled in.
        if (category == bcE)
            return QStringLiteral("%1 bet of %2 @ %3 on \"%4\".").arg(SideWord(side), Money(size), Num(price), name);
        QString text = side == btBack
                           ? QStringLiteral("BSP %1 bet of %2 on \"%3\".").arg(SideWord(side), Money(liability), name)
                           : QStringLiteral("BSP %1 bet of %2 (liability) on \"%3\".")
                                 .arg(SideWord(side), Money(liability), name);
        if (category == bcLoC)
            AppendSentence(text, (side == btBack ? QStringLiteral("Min Odds: %1.") : QStringLiteral("Max Odds: %1."))
                                     .arg(Num(price)));
        return text;
    }

    // Compares the matched size with the size asked for: with a size of 10, a matched 0 is
    // entirely unmatched, 4 is partial and 10 is full. The zero test comes first, so nothing
    // matched is never called a full match, even for a size of 0.
    static QString MatchedText(const QString& betId, double sizeMatched, double averagePrice, double size)
    {
        QString text;
        if (CompareDouble(sizeMatched, 0) <= 0)
            text = QStringLiteral("Entirely unmatched.");
        else if (CompareDouble(sizeMatched, size) != 0)
            text = QStringLiteral("Partially matched, size matched: %1, average price matched: %2.")
                       .arg(Money(sizeMatched), Num(averagePrice));
        else
            text = QStringLiteral("Fully matched, average price matched: %1.").arg(Num(averagePrice));
        AppendSentence(text, QStringLiteral("BetRef: %1.").arg(betId));
        return text;
    }

    // The request's place reports, decoded once for every bet line.
    const std::vector<TPlaceReport>& PlaceReports() const
    {
        // The optional tells "not decoded yet" from "decoded, but no reports". An answer without
        // usable reports is therefore remembered as an empty list and not parsed again for each
        // bet.
        if (!FPlaceReports) {
            FPlaceReports.emplace();
            for (const QString& line : SplitRecordLines(FRequest->TransRes())) {
                TPlaceReport report;
                if (TryDecode(&DecodePlaceReport, line, report))
                    FPlaceReports->push_back(report);
            }
        }
        return *FPlaceReports;
    }

    // Pairs an instruction with its report by comparing their terms, not their positions, because
    // lines that fail to decode are dropped and indexes need not line up. Amounts go through
    // CompareDouble, so rounding does not prevent a match. When nothing matches, the output
    // argument is left as it was.
    bool FindPlaceReport(const TPlaceInstruction& bet, TPlaceReport& found) const
    {
        const auto same = [](double a, double b) { return CompareDouble(a, b) == 0; };
        for (const TPlaceReport& report : PlaceReports()) {
            if (report.Category != bet.Category || report.Persistence != bet.Persistence
                || report.SelectionId != bet.SelectionId || !same(report.Handicap, bet.Handicap)
                || report.Side != bet.Side)
                continue;
            // Only the amounts that define the category are compared: price and size for bcE,
            // price and liability for bcLoC, liability alone for the rest. Comparing the unused
            // ones could reject the right report.
            const bool matches = bet.Category == bcE     ? same(report.Price, bet.Price) && same(report.Size, bet.Size)
                                 : bet.Category == bcLoC ? same(report.Price, bet.Price)
                                                               && same(report.BSPLiability, bet.BSPLiability)
                                                         : same(report.BSPLiability, bet.BSPLiability);
            if (matches) {
                found = report;
                return true;
            }
        }
        return false;
    }

    // Guards each use of the exchange's answer. When it is false, the bet lines show only what was
    // asked for.
    bool Succeeded() const { return FError.isEmpty() && FDone; }

    // Writes one indented line per decoded bet, then the stop losses of a trade. The trade flag is
    // true only when the bets pointer is set, so code that checks the flag may use the pointer.
    QString PlaceDetails(const std::shared_ptr<IPlaceReq>& place) const
    {
        const auto bets = std::dynamic_pointer_cast<IPlaceBetsReq>(place);
        const bool trade = bets && bets->PlaceTrade();
        const QStringList lines = SplitRecordLines(place->BetsToPlace());
        QString details;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            TPlaceInstruction bet;
            if (!TryDecode(&DecodePlaceInstruction, lines[i], bet))
                continue;
            if (!details.isEmpty())
                details += LineBreak;
            details += Indent;
            // The index counts the record lines, not the lines written. If the first record of a
            // trade does not decode, the second is still labelled as the offset bet.
            if (trade && i == 0)
                details += QStringLiteral("Initial Bet: ");
            else if (trade && i == 1)
                details += QStringLiteral("Offset Bet: ");
            details += BetText(bet.Category, bet.SelectionId, bet.Side, bet.BSPLiability, bet.Size, bet.Price,
                               bet.Handicap);
            if (bet.Category == bcE)
                details += QStringLiteral(" BP: %1.").arg(PersistenceWord(bet.Persistence));
            // A time of zero or less is not shown even when the option is on.
            if (bets && bets->AllowFoK() && bets->FoKTime() > 0)
                AppendSentence(details, QStringLiteral("Fill or Kill in %1 sec(s).").arg(bets->FoKTime()));
            TPlaceReport report;
            if (Succeeded() && FindPlaceReport(bet, report))
                AppendSentence(details, MatchedText(report.BetId, report.SizeMatched, report.AveragePriceMatched,
                                                    bet.Size));
            TPlaceInstruction offset;
            // A trade's offset bet may also be held apart from the bet lines, as a pending bet. It
            // gets a line of its own, and if it does not decode nothing is added.
            if (trade && TryDecode(&DecodePlaceInstruction, bets->NewPendingBet(), offset))
                details += LineBreak + Indent
                           + QStringLiteral("Offset Bet: %1 bet of %2 @ %3 on \"%4\".")
                                 .arg(SideWord(offset.Side), Money(offset.Size), Num(offset.Price),
                                      SelectionName(offset.SelectionId, offset.Handicap));
        }
        if (trade)
            AppendStopLosses(*bets, lines, details);
        return details;
    }

    // Adds the stop loss belonging to each bet of the trade. A bet without one, or with one that
    // cannot be read, adds no line.
    void AppendStopLosses(const IPlaceBetsReq& bets, const QStringList& lines, QString& details) const
    {
        for (const QString& line : lines) {
            TPlaceInstruction bet;
            if (!TryDecode(&DecodePlaceInstruction, line, bet))
                continue;
            // A stop loss closes the bet from the opposite side, so a lay looks for the back stop
            // loss and a back for the lay one.
            const QString text = bet.Side == btLay ? bets.PendingBackStopLoss() : bets.PendingLayStopLoss();
            if (text.isEmpty())
                continue;
            // The stop loss order is created inside a temporary pair, which is dropped at the end
            // of each pass. The order pointer must not be used beyond that.
            TTradingPair pair;
            TPendingStopLossBet* order = pair.PendingStopLossBets().Add();
            try {
                // A stop loss text can be refused by the return value or by an exception; both
                // skip this bet and go on to the next.
                if (!order->AssignFromString(text))
                    continue;
            } catch (const std::exception&) {
                continue;
            }
            // The pair receives the initial bet before the order's trigger, stake and odds are
            // read, so whatever the order works out from its pair takes that bet into account.
            AddInitialBet(pair, bet);
            if (!details.isEmpty())
                details += LineBreak;
            details += Indent;
            if (order->Trailing())
                details += QStringLiteral("Trailing ");
            // The direction follows the stop loss side. A back at 3 loses value when the odds
            // rise, so its lay stop at 3.5 reads ">= 3.5"; a lay loses when they fall, so its back
            // stop uses "<=".
            details += QStringLiteral("Stop Loss Bet: if LTP %1 %2 then place a %3 bet of %4 @ %5 on \"%6\".")
                           .arg(order->BetType() == btLay ? QStringLiteral(">=") : QStringLiteral("<="),
                                Num(order->TriggerAt()), SideWord(order->BetType()), Money(order->Stake()),
                                Num(order->Odds()), SelectionName(order->SelectionId(), order->Handicap()));
        }
    }

    // The initial bet as the pair's single bets: its matched and unmatched
    // parts when the exchange reported them, else all of it unmatched.
    void AddInitialBet(TTradingPair& pair, const TPlaceInstruction& bet) const
    {
        TExistingBet* existing = (bet.Side == btBack ? pair.BackBets() : pair.LayBets()).Add();
        // Both parts share the bet's selection, handicap and side; only the reference, price, size
        // and matched flag differ.
        const auto addPart = [&](const QString& betId, double price, double size, bool matched) {
            TSingleBet* single = existing->SingleBets().Add();
            single->SetBetRefId(betId);
            single->SetContenderId(static_cast<qint32>(bet.SelectionId));
            single->SetHandicap(bet.Handicap);
            single->SetBidType(bet.Side);
            single->SetOdds(price);
            single->SetStake(size);
            single->SetMatched(matched);
        };
        TPlaceReport report;
        if (Succeeded() && FindPlaceReport(bet, report)) {
            // With a size of 10 and 4 matched, the pair gets 6 unmatched at the reported price and
            // 4 matched at the average price. A part of size zero is not added, so a fully matched
            // bet gives one part.
            if (bet.Size - report.SizeMatched > 0)
                addPart(report.BetId, report.Price, bet.Size - report.SizeMatched, false);
            if (report.SizeMatched > 0)
                addPart(report.BetId, report.AveragePriceMatched, report.SizeMatched, true);
        } else {
            // Without a report there is no bet reference to give, so it stays empty and the asked
            // price and size are used.
            addPart(QString(), bet.Price, bet.Size, false);
        }
    }

    // Writes each bet to be cancelled and, after success, what became of it. The request as a
    // whole can succeed while a single bet was not cancelled, so each bet looks up its own report
    // by bet id.
    QString CancelDetails(const ICancelReq& cancel) const
    {
        QString details;
        for (const QString& line : SplitRecordLines(cancel.BetsToCancel())) {
            TCancelInstruction bet;
            if (!TryDecode(&DecodeCancelInstruction, line, bet))
                continue;
            if (!details.isEmpty())
                details += LineBreak;
            details += Indent
                       + QStringLiteral("%1 bet of %2 @ %3 on \"%4\". BetRef: %5.")
                             .arg(SideWord(bet.Side), Money(bet.Stake), Num(bet.Price),
                                  SelectionName(bet.SelectionId, bet.Handicap), bet.BetId);
            if (!Succeeded())
                continue;
            for (const QString& reportLine : SplitRecordLines(FRequest->TransRes())) {
                TCancelReport report;
                if (!TryDecode(&DecodeCancelReport, reportLine, report) || report.BetId != bet.BetId)
                    continue;
                // The order of the tests matters: with a stake of 10, a cancelled 10 is entire, 0
                // is not cancelled and 4 is partial. Zero is also below the stake, so testing for
                // partial first would hide the error code.
                if (CompareDouble(report.SizeCancelled, bet.Stake) == 0)
                    AppendSentence(details, QStringLiteral("Entirely cancelled."));
                else if (CompareDouble(report.SizeCancelled, 0) == 0)
                    AppendSentence(details, QStringLiteral("Not cancelled. Error: %1.").arg(report.ErrorCode.trimmed()));
                else if (report.SizeCancelled < bet.Stake)
                    AppendSentence(details, QStringLiteral("Partially cancelled. Size cancelled: %1")
                                                .arg(Num(report.SizeCancelled)));
                break;
            }
        }
        return details;
    }

    // Shows each bet before and after the change. Both texts are built from the same values except
    // for the price, current for the source and new for the destination.
    QString ReplaceDetails(const IReplaceBetsReq& replace) const
    {
        QString details;
        for (const QString& line : SplitRecordLines(replace.BetsToReplace())) {
            TReplaceInstruction bet;
            if (!TryDecode(&DecodeReplaceInstruction, line, bet))
                continue;
            if (!details.isEmpty())
                details += LineBreak;
            details += Indent
                       + QStringLiteral("Src Bet: %1 BetRef: %2. Dst Bet: %3")
                             .arg(BetText(bet.Category, bet.SelectionId, bet.Side, bet.BSPLiability, bet.Stake,
                                          bet.CurrentPrice, bet.Handicap),
                                  bet.BetId,
                                  BetText(bet.Category, bet.SelectionId, bet.Side, bet.BSPLiability, bet.Stake,
                                          bet.NewPrice, bet.Handicap));
            if (!Succeeded())
                continue;
            for (const QString& reportLine : SplitRecordLines(FRequest->TransRes())) {
                TReplaceReport report;
                // The report names two bets, so it is found by the cancelled id, which is the one
                // the instruction knows. The result then shows the new bet's id and its matched
                // amounts.
                if (!TryDecode(&DecodeReplaceReport, reportLine, report) || report.CancelledBetId != bet.BetId)
                    continue;
                AppendSentence(details,
                               MatchedText(report.NewBetId, report.SizeMatched, report.AveragePriceMatched, report.Size));
                break;
            }
        }
        return details;
    }

    // Reads no reports, so the lines show the persistence change that was asked for, whatever the
    // outcome; the headline alone tells whether it worked.
    static QString UpdateDetails(const IUpdateBetsReq& update)
    {
        QString details;
        for (const QString& line : SplitRecordLines(update.BetsToUpdate())) {
            TUpdateInstruction bet;
            if (!TryDecode(&DecodeUpdateInstruction, line, bet))
                continue;
            if (!details.isEmpty())
                details += LineBreak;
            details += Indent
                       + QStringLiteral("%1 -> %2. BetRef: %3.")
                             .arg(PersistenceWord(bet.CurrentPersistence), PersistenceWord(bet.NewPersistence),
                                  bet.BetId);
        }
        return details;
    }

    TEventLogEntry& FEntry;
    const std::shared_ptr<ITransReq> FRequest;
    const std::shared_ptr<TReadOnlyMarket> FMarket;
    const QString FError;
    const bool FDone;
    // Mutable because the const PlaceReports fills it on first use. It has no lock, so a builder
    // must stay on one thread.
    mutable std::optional<std::vector<TPlaceReport>> FPlaceReports;
};

} // namespace

// The cast also gives null for an entry without a request, so such an entry is left alone like one
// with another kind of request.
void FormatRequestLogText(TEventLogEntry& entry)
{
    const auto request = std::dynamic_pointer_cast<ITransReq>(entry.Request());
    if (!request)
        return;
    TLogTextBuilder(entry, request).Build();
}

void InstallRequestLogFormatter()
{
    SetEventLogRequestFormatter(&FormatRequestLogText);
}
