/*
 * Checks the log text that FormatRequestLogText writes for bet requests, comparing whole
 * descriptions or parts of them with literal strings. The tests build a request with Request, fill
 * in its bet lines, finish it with Complete or leave it open, and pass it to Format, which wraps
 * it in a log entry and returns the rewritten description. Completion picks the headline: finished
 * without an error, finished with one, or not finished, which reads as an unknown result. The
 * fixture supplies a manual clock, a £ account and a market with two runners, so times, stakes and
 * names come out the same on each run.
 */
#include <market/request_log_text.h>

#include "account_fixture.h"
#include "market_fixture.h"

#include <market/bet_requests.h>
#include <model/bet_records.h>
#include <model/clock.h>
#include <model/event_log.h>
#include <model/exception.h>
#include <model/number_format.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Bet lines follow the headline after "\r\n" and start with exactly 26 spaces. The tests build
// their expected lines from this constant, so a change of width in the formatter must be matched
// here.
const QString Indent(26, QLatin1Char(' '));

// A market that owns requests, with two named runners.
class TLogMarket : public TTestAutoMarket, public ITransReqOwner {
public:
    // The ids 1 and 123456789 return as ExchangeId and MarketId in the stop loss of the trade
    // test, so change them together. Runner ids 11 and 12 are what the bet lines carry and what
    // the expected names are found by.
    TLogMarket()
        : TTestAutoMarket(1, 123456789)
    {
        {
            // The inner block destroys this handle before the selections are locked, so the two
            // are not held together.
            auto info = MarketInfo().WriteLocked();
            info->SetEventName(QStringLiteral("Ascot"));
            info->SetMarketName(QStringLiteral("5f Hcap"));
        }
        auto selections = Selections().WriteLocked();
        for (auto [id, name] : {std::pair{11, "Red Star"}, std::pair{12, "Blue Moon"}}) {
            auto selection = std::make_unique<TContender>();
            selection->SetContenderId(id);
            selection->SetContenderName(QString::fromLatin1(name));
            selections->push_back(std::move(selection));
        }
    }
    // The owner interface demands these two methods. The tests only need the market as a source of
    // names, so removal does nothing and the delay is zero.
    void RemoveTransReq(const ITransReqPtr&) override {}
    qint32 TransReqInplayDelay() override { return 0; }
};

class RequestLogTextTest : public ::testing::Test {
protected:
    RequestLogTextTest()
        : FClock(EncodeDateTime(2024, 3, 5, 14, 7, 10, 0))
        , FClockScope(FClock)
        , FAccount(2, QStringLiteral("£"))
        , FMarket(std::make_shared<TLogMarket>())
    {
    }

    // Processed at 14:07:09.000, submitted at 14:07:09.600: 400 ms ago.
    template <typename T>
    std::shared_ptr<T> Request()
    {
        auto request = std::make_shared<T>(true);
        // The request must not keep the market alive by itself: the last test drops FMarket and
        // expects the names to vanish from the text.
        request->SetMarket(std::static_pointer_cast<ITransReqOwner>(FMarket));
        request->SetProcessedTime(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
        request->SetSubmissionTime(EncodeDateTime(2024, 3, 5, 14, 7, 9, 600));
        return request;
    }

    // The entry as the writer completes it: done when the request completed.
    QString Format(const std::shared_ptr<ITransReq>& request, TEventInitiator initiator = eiUser,
                   const QString& strategy = {}, const QString& description = QStringLiteral("before"))
    {
        // The default description "before" doubles as a marker: if the formatter declines to
        // write, Format returns it unchanged, which is how the tests with no bet lines detect that
        // case.
        auto entry = NewEventLogEntry(initiator, description, strategy, false);
        entry->SetRequest(request);
        if (request->Completed())
            entry->SetDone();
        // The text is written into the entry itself, so the request and the done state have to be
        // set before this call.
        FormatRequestLogText(*entry);
        return entry->Description();
    }

    static QString Tail(const QString& initiator = QStringLiteral(" Initiated by the User."))
    {
        // This is the shared end of the headline for requests with the fixture's times. It starts
        // with a space because it is appended directly to the sentence that states the outcome.
        return QStringLiteral(" Processed: 2024-03-05 14:07:09.000. Submitted: 2024-03-05 14:07:09.600, "
                              "Duration: 400 ms. Market: Ascot - 5f Hcap.")
               + initiator;
    }

    // Finishes a request. An empty error means success, so a failure needs a non-empty message.
    // The result text is stored before the notification, so it is already there when completion is
    // signalled.
    static void Complete(const std::shared_ptr<ITransReq>& request, const QString& transRes, const QString& error = {})
    {
        request->SetTransRes(transRes);
        if (error.isEmpty()) {
            request->NotifyComplete(nullptr);
        } else {
            // The exception lives only until the end of this block, while Format reads the error
            // later. The tests therefore depend on the request keeping the message for itself.
            const Exception failure(error);
            request->NotifyComplete(&failure);
        }
    }

    // Declaration order matters: FClockScope is built from FClock, so the clock must come first.
    // Members are destroyed in reverse, which ends the scope before the clock it was given.
    TManualClock FClock;
    TScopedClock FClockScope;
    TAccountScope FAccount;
    std::shared_ptr<TLogMarket> FMarket;
};

// A back bet of 2 at 3.5 on runner 11. The formatter shows it as "Back bet of £2 @ 3.5 on "Red
// Star". BP: Keep.", where Keep stands for bpIP.
const QString RedStarBack = EncodePlaceInstruction(11, btBack, bpIP, 3.5, 2, 0, bcE, 0);

// Encodes the result of one placed bet. The matched size against the full size selects the
// wording: 2 of 2 gives "Fully matched", while 4 of 10 gives "Partially matched, size matched:
// £4".
QString PlaceReport(const QString& betId, qint64 selectionId, TBidType side, double price, double size,
                    double averagePrice, double sizeMatched, TBetPersistence persistence = bpIP)
{
    TPlaceReport report;
    report.BetId = betId;
    report.Persistence = persistence;
    report.SelectionId = selectionId;
    report.Side = side;
    report.Price = price;
    report.Size = size;
    report.AveragePriceMatched = averagePrice;
    report.SizeMatched = sizeMatched;
    return EncodePlaceReport(report);
}

} // namespace

TEST_F(RequestLogTextTest, SingleBetPlacedFailedAndUnknown)
{
    auto placed = Request<TPlaceBetsReq>();
    placed->SetBetsToPlace(RedStarBack);
    Complete(placed, PlaceReport(QStringLiteral("42"), 11, btBack, 3.5, 2, 3.55, 2));
    EXPECT_EQ(Format(placed), QStringLiteral("Placed a single bet.") + Tail() + QStringLiteral("\r\n") + Indent
                                  + QStringLiteral("Back bet of £2 @ 3.5 on \"Red Star\". BP: Keep. Fully matched, "
                                                   "average price matched: 3.55. BetRef: 42."));

    // A failed request has no report, so its bet line is built from the instruction alone and
    // stops after the persistence, with no matched part and no BetRef.
    auto failed = Request<TPlaceBetsReq>();
    failed->SetBetsToPlace(RedStarBack);
    Complete(failed, {}, QStringLiteral("INSUFFICIENT_FUNDS"));
    EXPECT_EQ(Format(failed), QStringLiteral("Unable to place a single bet. Error: INSUFFICIENT_FUNDS.") + Tail()
                                  + QStringLiteral("\r\n") + Indent
                                  + QStringLiteral("Back bet of £2 @ 3.5 on \"Red Star\". BP: Keep."));

    // Complete is not called here, and that alone selects the UNKNOWN headline. The 45 seconds are
    // fixed wording: the clock stands still and the same headline reports a duration of 400 ms.
    auto unknown = Request<TPlaceBetsReq>();
    unknown->SetBetsToPlace(RedStarBack);
    EXPECT_EQ(Format(unknown), QStringLiteral("Result of the \"place a single bet\" operation is UNKNOWN. Error: "
                                              "ABNORMAL TIME (> 45 seconds) OF THE API CALL.")
                                   + Tail() + QStringLiteral("\r\n") + Indent
                                   + QStringLiteral("Back bet of £2 @ 3.5 on \"Red Star\". BP: Keep."));

    // No bet lines: the description stays, for a green-up and a trade too.
    auto empty = Request<TPlaceBetsReq>();
    EXPECT_EQ(Format(empty), QStringLiteral("before"));
    EXPECT_EQ(Format(Request<TPlaceGreenUpBetReq>()), QStringLiteral("before"));
    auto emptyTrade = Request<TPlaceBetsReq>();
    emptyTrade->SetPlaceTrade(true);
    EXPECT_EQ(Format(emptyTrade), QStringLiteral("before"));
}

// A request that failed before it was submitted gives no submission time and
// no duration.
TEST_F(RequestLogTextTest, ARequestNeverSubmittedHasNoDuration)
{
    auto refused = Request<TPlaceBetsReq>();
    refused->SetBetsToPlace(RedStarBack);
    // Request has already set a submission time, so it is overwritten. Zero counts as not
    // submitted and removes both "Submitted" and "Duration", while "Processed" stays.
    refused->SetSubmissionTime(0);
    Complete(refused, {}, QStringLiteral("Not logged in"));
    EXPECT_EQ(Format(refused), QStringLiteral("Unable to place a single bet. Error: Not logged in. Processed: "
                                              "2024-03-05 14:07:09.000. Market: Ascot - 5f Hcap. Initiated by the User.")
                                   + QStringLiteral("\r\n") + Indent
                                   + QStringLiteral("Back bet of £2 @ 3.5 on \"Red Star\". BP: Keep."));
}

TEST_F(RequestLogTextTest, HeadlinesOfEveryKindInTheirThreeForms)
{
    // make is a factory because each row needs three separate requests: one failed, one done and
    // one left open. A completed request could not serve for the open case.
    struct Row {
        const char* name;
        std::function<std::shared_ptr<ITransReq>()> make;
        const char* error;
        const char* done;
        const char* operation;
    };
    // Two instructions joined by "\r\n". The line count is what turns a plain TPlaceBetsReq from
    // "a single bet" into "multiple bets".
    const QString twoBets = RedStarBack + QStringLiteral("\r\n") + EncodePlaceInstruction(12, btLay, bpNone, 4, 3, 0, bcE, 0);
    // Casts to the common base, so that lambdas making different request types all fit the one
    // function type in Row.
    const auto place = [&](auto request, const QString& lines) {
        request->SetBetsToPlace(lines);
        return std::static_pointer_cast<ITransReq>(request);
    };
    // The request type sets the wording, except for TPlaceBetsReq, where the trade flag and the
    // number of lines decide. TPlaceMultipleBetsReq says "multiple" even with one line. The
    // cancel, replace and persistence rows carry no bet lines and still get a headline, unlike a
    // place request without lines, whose description stays as it was.
    const Row rows[] = {
        {"green up", [&] { return place(Request<TPlaceGreenUpBetReq>(), RedStarBack); },
         "Unable to place greening up bet", "Placed greening up bet.", "place greening up bet"},
        {"trade", [&] { auto r = Request<TPlaceBetsReq>(); r->SetPlaceTrade(true); return place(r, RedStarBack); },
         "Unable to place a trade.", "Placed a trade.", "place a trade"},
        {"multiple", [&] { return place(Request<TPlaceBetsReq>(), twoBets); }, "Unable to place multiple bets.",
         "Placed multiple bets.", "place multiple bets"},
        {"multiple request", [&] { return place(Request<TPlaceMultipleBetsReq>(), RedStarBack); },
         "Unable to place multiple bets.", "Placed multiple bets.", "place multiple bets"},
        {"dutching", [&] { return place(Request<TPlaceDutchingBetsReq>(), twoBets); }, "Unable to place dutching bets",
         "Placed dutching bets.", "place dutching bets"},
        {"offset", [&] { return place(Request<TPlacePendingBetsReq>(), RedStarBack); }, "Unable to place offset bet(s).",
         "Placed offset bet(s).", "place offset bet(s)"},
        {"auto stop loss", [&] { return place(Request<TPlaceAutoSLBetsReq>(), RedStarBack); },
         "Unable to place stop loss bet(s).", "Placed stop loss bet(s).", "place stop loss bet(s)"},
        {"single stop loss", [&] { return place(Request<TPlacePendingSingleStopLossBetsReq>(), RedStarBack); },
         "Unable to place a single stop loss bet.", "Placed a single stop loss bet.", "place a single stop loss bet"},
        {"close trade", [&] { return place(Request<TPlaceSLBetReq>(), RedStarBack); },
         "Unable to place a close trade bet.", "Placed a close trade bet.", "place a close trade bet"},
        {"cancel", [&] { return std::static_pointer_cast<ITransReq>(Request<TCancelBetsReq>()); },
         "Unable to cancel bet(s).", "Cancelled bet(s).", "cancel bet(s)"},
        {"replace", [&] { return std::static_pointer_cast<ITransReq>(Request<TReplaceBetsReq>()); },
         "Unable to replace bet(s).", "Replaced bet(s).", "replace bet(s)"},
        {"persistence", [&] { return std::static_pointer_cast<ITransReq>(Request<TUpdateBetsReq>()); },
         "Unable to change bet(s) persistence.", "Changed bet(s) persistence.", "change bet(s) persistence"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Keeps the text before " Processed:". If that marker is absent, indexOf gives -1 and left
        // returns the whole string, so the comparison fails with the full text on show.
        const auto headline = [](const QString& text) { return text.left(text.indexOf(QStringLiteral(" Processed:"))); };
        auto failed = row.make();
        Complete(failed, {}, QStringLiteral("X"));
        const QString error = QString::fromLatin1(row.error);
        // Some error phrases in the table end in a full stop and some do not. "Unable to place
        // greening up bet" gains ". " before "Error: X.", while "Unable to place a trade." gains
        // only a space.
        EXPECT_EQ(headline(Format(failed)), error + (error.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". "))
                                                + QStringLiteral("Error: X."));
        auto done = row.make();
        Complete(done, {});
        EXPECT_EQ(headline(Format(done)), QString::fromLatin1(row.done));
        EXPECT_EQ(headline(Format(row.make())),
                  QStringLiteral("Result of the \"%1\" operation is UNKNOWN. Error: ABNORMAL TIME (> 45 seconds) OF "
                                 "THE API CALL.")
                      .arg(QString::fromLatin1(row.operation)));
    }
}

TEST_F(RequestLogTextTest, StartingPriceBetsAndInitiators)
{
    auto lay = Request<TPlaceBetsReq>();
    // For bcLoC the amount comes from the last argument, 20, and not from the size, which is 0.
    // The price 4 becomes a limit, shown as "Max Odds" for a lay and "Min Odds" for a back.
    lay->SetBetsToPlace(EncodePlaceInstruction(11, btLay, bpNone, 4, 0, 0, bcLoC, 20));
    // With eiStrategy the strategy text is placed after "Initiated by the" and followed by "
    // strategy.", so the caller passes only the part in between.
    const QString text = Format(lay, eiStrategy, QStringLiteral("'R1' rule of the 'S1'"));
    EXPECT_TRUE(text.endsWith(Indent + QStringLiteral("BSP Lay bet of £20 (liability) on \"Red Star\". Max Odds: 4.")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Market: Ascot - 5f Hcap. Initiated by the 'R1' rule of the 'S1' strategy.\r\n")));

    auto back = Request<TPlaceBetsReq>();
    // The first bet has a limit of 1.5 and shows "Min Odds: 1.5". The second is bcMoC with price
    // 0, and its line ends after the runner's name.
    back->SetBetsToPlace(EncodePlaceInstruction(12, btBack, bpNone, 1.5, 0, 0, bcLoC, 10) + QStringLiteral("\r\n")
                         + EncodePlaceInstruction(11, btBack, bpNone, 0, 0, 0, bcMoC, 5));
    const QString two = Format(back, eiSystem);
    EXPECT_TRUE(two.contains(QStringLiteral("Initiated by the App.\r\n")));
    EXPECT_TRUE(two.endsWith(Indent + QStringLiteral("BSP Back bet of £10 on \"Blue Moon\". Min Odds: 1.5.\r\n") + Indent
                             + QStringLiteral("BSP Back bet of £5 on \"Red Star\".")))
        << qPrintable(two);

    // Without an initiator, the sentence about it disappears and so does the full stop after the
    // market name. The same request is formatted a second time, so formatting must not use it up.
    const QString none = Format(lay, eiNone);
    SCOPED_TRACE(none.toStdString());
    EXPECT_TRUE(none.contains(QStringLiteral("Market: Ascot - 5f Hcap\r\n"))) << qPrintable(none);
}

TEST_F(RequestLogTextTest, TradeWithOffsetTrailingStopLossFillOrKillAndRepeats)
{
    auto trade = Request<TPlaceBetsReq>();
    trade->SetPlaceTrade(true);
    trade->SetAllowFoK(true);
    trade->SetFoKTime(5);
    trade->SetRepeatCountOnSuccess(3);
    trade->SetBetsToPlace(EncodePlaceInstruction(11, btBack, bpNone, 3.0, 10, 0, bcE, 0));
    // The offset stake follows from the initial bet: 10 × 3.0 / 2.8 = 10.714, rounded to 10.71.
    trade->SetNewPendingBet(EncodePlaceInstruction(11, btLay, bpNone, 2.8, 10.71, 0, bcE, 0));
    // These fields hold no stake. The formatter has to work it out from the initial bet, which is
    // why the test rebuilds that bet further down. Trailing adds the word "Trailing" to the line,
    // but the threshold of 2 is not printed.
    TStopLossTextFields stop;
    stop.MarketId = 123456789;
    stop.ExchangeId = 1;
    stop.SelectionId = 11;
    stop.BetType = btLay;
    stop.TriggerAt = 3.5;
    stop.Odds = 3.6;
    stop.Trailing = true;
    stop.TrailingThreshold = 2;
    stop.CreationTime = FClock.Now();
    trade->SetPendingLayStopLoss(FormatStopLossText(stop));
    // Only 4 of the 10 is reported as matched, so the initial bet is split into a matched and an
    // unmatched part when the stop loss stake is derived.
    Complete(trade, PlaceReport(QStringLiteral("7"), 11, btBack, 3.0, 10, 3.0, 4, bpNone));

    const QString text = Format(trade);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // The headline, initial bet, offset bet and stop loss take one line each. The assertion stops
    // the test here, because the indexing below would otherwise run past the end of the list.
    ASSERT_EQ(lines.size(), 4) << qPrintable(text);
    EXPECT_EQ(lines[0], QStringLiteral("Placed a trade. Repeat on success: 3 time(s).") + Tail());
    EXPECT_EQ(lines[1], Indent + QStringLiteral("Initial Bet: Back bet of £10 @ 3 on \"Red Star\". BP: None. Fill or Kill "
                                                "in 5 sec(s). Partially matched, size matched: £4, average price matched: "
                                                "3. BetRef: 7."));
    EXPECT_EQ(lines[2], Indent + QStringLiteral("Offset Bet: Lay bet of £10.71 @ 2.8 on \"Red Star\"."));
    // The stop loss's stake is that of a pair holding the initial bet as
    // reported: £6 unmatched at 3 and £4 matched at 3.
    TTradingPair pair;
    // The bets go into the pair before the stop loss order is read, since the order's stake
    // depends on what the pair holds. The unmatched stake is 10 - 4 = 6.
    TExistingBet* existing = pair.BackBets().Add();
    TSingleBet* unmatched = existing->SingleBets().Add();
    unmatched->SetContenderId(11);
    unmatched->SetBidType(btBack);
    unmatched->SetOdds(3);
    unmatched->SetStake(6);
    TSingleBet* matched = existing->SingleBets().Add();
    matched->SetContenderId(11);
    matched->SetBidType(btBack);
    matched->SetOdds(3);
    matched->SetStake(4);
    matched->SetMatched(true);
    TPendingStopLossBet* order = pair.PendingStopLossBets().Add();
    ASSERT_TRUE(order->AssignFromString(trade->PendingLayStopLoss()));
    // Both sides become std::string so that a mismatch is printed as readable text.
    EXPECT_EQ(lines[3].toStdString(), QString(Indent + QStringLiteral("Trailing Stop Loss Bet: if LTP >= 3.5 then place a Lay bet of £%1 @ 3.6 on "
                                                "\"Red Star\".")
                                     .arg(FormatDecimal2(order->Stake()))).toStdString());
    // The expected line takes its stake from the same calculation, so a zero on both sides would
    // also compare equal. This check rules that out.
    EXPECT_GT(order->Stake(), 0);
}

TEST_F(RequestLogTextTest, CancelOutcomes)
{
    auto cancel = Request<TCancelBetsReq>();
    QStringList lines;
    QStringList reports;
    // Sizes cancelled out of a stake of 10, one for each outcome: 10 is entire, 0 is a failure, 4
    // is partial, and 12 is more than the stake.
    const double cancelled[] = {10, 0, 4, 12};
    for (int i = 0; i < 4; ++i) {
        const QString betId = QString::number(100 + i);
        lines << EncodeCancelInstruction(betId, 11, btLay, 0, 2.5, 10, 0);
        TCancelReport report;
        report.BetId = betId;
        report.Success = cancelled[i] > 0;
        // Only the second report carries an error code. The spaces around it are deliberate input:
        // the expected text shows the code trimmed.
        report.ErrorCode = i == 1 ? QStringLiteral(" BET_TAKEN_OR_LAPSED ") : QString();
        report.SizeCancelled = cancelled[i];
        reports << EncodeCancelReport(report);
    }
    // A line that cannot be read as a bet yields no output, so five input lines give four bet
    // lines, which with the headline make the five checked below.
    lines << QStringLiteral("not a bet");
    cancel->SetBetsToCancel(lines.join(QStringLiteral("\r\n")));
    Complete(cancel, reports.join(QStringLiteral("\r\n")));
    const QStringList out = Format(cancel).split(QStringLiteral("\r\n"));
    ASSERT_EQ(out.size(), 5);
    EXPECT_EQ(out[0], QStringLiteral("Cancelled bet(s).") + Tail());
    const QString bet = Indent + QStringLiteral("Lay bet of £10 @ 2.5 on \"Red Star\". BetRef: %1.");
    EXPECT_EQ(out[1], bet.arg(100) + QStringLiteral(" Entirely cancelled."));
    EXPECT_EQ(out[2], bet.arg(101) + QStringLiteral(" Not cancelled. Error: BET_TAKEN_OR_LAPSED."));
    EXPECT_EQ(out[3], bet.arg(102) + QStringLiteral(" Partially cancelled. Size cancelled: 4"));
    // With 12 cancelled of 10, neither the entire nor the partial wording applies, and the line
    // ends after its BetRef.
    EXPECT_EQ(out[4], bet.arg(103));
}

TEST_F(RequestLogTextTest, ReplaceAndPersistence)
{
    // A replacement puts both bets on one line: "Src Bet" is the old one, 55 at 4, and "Dst Bet"
    // the new one, 56 at 4.5. The report sets no matched size, which gives "Entirely unmatched".
    auto replace = Request<TReplaceBetsReq>();
    TReplaceInstruction instruction;
    instruction.BetId = QStringLiteral("55");
    instruction.SelectionId = 12;
    instruction.Side = btBack;
    instruction.Stake = 5;
    instruction.CurrentPrice = 4;
    instruction.NewPrice = 4.5;
    replace->SetBetsToReplace(EncodeReplaceInstruction(instruction));
    TReplaceReport report;
    report.NewBetId = QStringLiteral("56");
    report.SelectionId = 12;
    report.Price = 4.5;
    report.Size = 5;
    report.CancelledBetId = QStringLiteral("55");
    report.SizeCancelled = 5;
    Complete(replace, EncodeReplaceReport(report));
    EXPECT_TRUE(Format(replace).endsWith(
        QStringLiteral("\r\n") + Indent
        + QStringLiteral("Src Bet: Back bet of £5 @ 4 on \"Blue Moon\". BetRef: 55. Dst Bet: Back bet of £5 @ 4.5 on "
                         "\"Blue Moon\". Entirely unmatched. BetRef: 56.")));

    auto update = Request<TUpdateBetsReq>();
    // The last two arguments are the old and the new persistence, printed as "old -> new". The
    // result text is empty on completion, so these lines come from the instructions alone.
    update->SetBetsToUpdate(EncodeUpdateInstruction(QStringLiteral("57"), 11, btBack, 0, 3, 2, bpNone, bpIP)
                            + QStringLiteral("\r\n")
                            + EncodeUpdateInstruction(QStringLiteral("58"), 11, btBack, 0, 3, 2, bpIP, bpSP));
    Complete(update, {});
    EXPECT_TRUE(Format(update).endsWith(QStringLiteral("\r\n") + Indent + QStringLiteral("None -> Keep. BetRef: 57.\r\n")
                                        + Indent + QStringLiteral("Keep -> Take SP. BetRef: 58.")));
}

TEST_F(RequestLogTextTest, AMarketGoneLeavesUnknownNamesAndNoMarketName)
{
    auto placed = Request<TPlaceBetsReq>();
    placed->SetBetsToPlace(RedStarBack);
    // The request is made first because Request needs FMarket. Dropping the market afterwards
    // removes the "Market:" part, and runner 11 reads "unknown", but the bet's own figures remain
    // because they come from the instruction.
    FMarket.reset();
    const QString text = Format(placed);
    EXPECT_FALSE(text.contains(QStringLiteral("Market:")));
    EXPECT_TRUE(text.endsWith(Indent + QStringLiteral("Back bet of £2 @ 3.5 on \"unknown\". BP: Keep.")));

    // Not a bet request: nothing changes.
    auto entry = NewEventLogEntry(eiUser, QStringLiteral("plain"), {}, false);
    FormatRequestLogText(*entry);
    EXPECT_EQ(entry->Description(), QStringLiteral("plain"));
}
