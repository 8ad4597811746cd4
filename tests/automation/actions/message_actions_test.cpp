// The e-mail and Telegram actions: placeholders, confirmed targets, sending
// through the local exchange's Bot API and mail server, descriptions, and
// what strategy files hold of them.

#include "actions_fixture.h"

#include <automation/actions/message_actions.h>
#include <automation/message_targets.h>
#include <automation/strategy_files.h>
#include <automation/telegram_bot.h>

#include <exchange/betfair_api.h>
#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <exchange/http_client.h>
#include <exchange/smtp_client.h>
#include <market/account_pl.h>
#include <market/exchange_wallet.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/betting_math.h>
#include <model/component_copy.h>
#include <model/component_stream.h>
#include <model/main_thread_notify.h>
#include <model/market_info.h>
#include <model/secret_store.h>
#include <model/text_utils.h>
#include <tests/exchange_double/exchange_double.h>
#include <tests/support/fake_secret_store.h>
#include <tests/support/test_support.h>

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace {

const std::string BotToken = TExchangeDouble::DefaultBotToken;
// Begins with a minus sign, which has to survive trimming, the confirmed target and the
// form-encoded request.
const QString ChatId = QStringLiteral("-1009876543210");
const QString Recipient = QStringLiteral("me@example.com");
// The manual clock is set to this moment, so the date and time placeholders have fixed values:
// 18.06.2024 and 14:05:09.
const TDateTime Now = EncodeDateTime(2024, 6, 18, 14, 5, 9, 0);

// One exchange double is started for the suite and reset before each test, while the market is
// built anew each time. The bot token, the confirmed targets and the secret store are shared by
// the whole process, so SetUp puts the first two in a known state and TearDown undoes changes to
// all three.
class MessageActionsTest : public ActionTest {
public:
    static void SetUpTestSuite()
    {
        ActionTest::SetUpTestSuite();
        PreloadTrustedCertificates();
        FDouble = std::make_unique<TExchangeDouble>();
        FDouble->Start();
    }
    static void TearDownTestSuite()
    {
        // Endpoints and mail routing outlive the suite. They are put back before the double stops,
        // or later suites would be sent to ports where nothing listens.
        Endpoints().LoadDefaults();
        SetSmtpConnectTo({});
        FDouble->Stop();
        FDouble.reset();
    }

protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        // Tests count messages, calls and sessions from zero and read the first one by index, so
        // what an earlier test left has to be gone.
        FDouble->Reset();
        Endpoints().Apply({{QStringLiteral("BaseURL"), QString::fromStdString(FDouble->BaseUrl())},
            {QStringLiteral("ExtraCAFile"), QString::fromStdString(DoubleCaCertificateFile())}});
        // The well-known ports of a mail server lead to the double's; the
        // test CA vouches only for the host the endpoint table names.
        SetSmtpConnectTo({QStringLiteral("127.0.0.1:587:127.0.0.1:%1").arg(Smtp().PlainPort()),
            QStringLiteral("127.0.0.1:25:127.0.0.1:%1").arg(Smtp().PlainPort()),
            QStringLiteral("127.0.0.1:465:127.0.0.1:%1").arg(Smtp().TlsPort())});
        // Kept before it is overwritten, so that TearDown can put back the token that was there.
        FToken = AppOptions().TelegramBotToken();
        AppOptions().SetTelegramBotToken(QString::fromStdString(BotToken));
        // QSettings outlives the process. A confirmation left by an earlier test or run would let
        // a target through that a test expects to be refused.
        QSettings().remove(QStringLiteral("Common/Settings/ConfirmedMessageTargets"));
        Time.Manual().SetNow(Now);
        // Three selections, which is the value expected for {$NUMBER_OF_RUNNERS}. The ids 11, 12
        // and 13 are what the matched bets in the tests below refer to.
        Market = MakeActionMarket({{11, 3.0, 3.05, 3.0, QStringLiteral("Home")}, {12, 4.0, 4.1, 4.0, QStringLiteral("Away")},
            {13, 5.0, 5.1, 5.0, QStringLiteral("The Draw")}});
        // This write lock is held until SetUp returns. A derived fixture calls this SetUp first
        // and changes the market afterwards.
        auto info = Market->MarketInfo().WriteLocked();
        info->SetEventName(QStringLiteral("Arsenal v Chelsea"));
        info->SetCompName(QStringLiteral("Premier League"));
        info->SetMarketName(QStringLiteral("Match Odds"));
        info->SetMarketType(QStringLiteral("MATCH_ODDS"));
        // The pence are there on purpose: the volume placeholder shows 123456, so it cuts the
        // fraction off where rounding would give 123457.
        info->SetTotalMatched(123456.78);
        info->SetNumberOfWinners(1);
        info->SetMarketStartTime(EncodeDateTime(2024, 6, 18, 19, 45, 0, 0));
        info->SetBettingType(mtOdds);
        info->SetMarketBaseRate(5);
    }
    // Undoes this class's changes first and the base class's last, the reverse of SetUp.
    void TearDown() override
    {
        AppOptions().SetTelegramBotToken(FToken);
        QSettings().remove(QStringLiteral("Common/Settings/ConfirmedMessageTargets"));
        // Drops the fake store that some tests install, so it does not serve the tests that
        // follow.
        SetSecretStore(nullptr);
        ActionTest::TearDown();
    }

    static TExchangeDouble& Double() { return *FDouble; }
    static TSmtpDouble& Smtp() { return FDouble->Smtp(); }

    // Puts the action into a rule on the fixture's market. The returned value holds the rule, so
    // it has to be kept for as long as a reference to the action is used.
    template <typename T>
    TActionRule RuleOf(std::unique_ptr<T> action)
    {
        return MakeActionRule(std::move(action), Market);
    }

    // The spaces around the chat id are deliberate. The confirmed target and the request body are
    // compared with the bare id, which works only if the action trims it.
    static std::unique_ptr<TMarketSendTelegramMsgAction> Telegram(const QString& text)
    {
        auto action = std::make_unique<TMarketSendTelegramMsgAction>();
        action->SetChatId(QStringLiteral(" ") + ChatId + QStringLiteral(" "));
        action->SetText(text);
        return action;
    }

    // The port and the flag decide how the connection is secured: 587 upgrades with STARTTLS, 465
    // uses TLS from the first byte, and 25 with the flag off stays in clear. The spaces around the
    // sender and the subject check trimming.
    std::unique_ptr<TSendEmailAction> Email(int port, bool useSSL) const
    {
        auto action = std::make_unique<TSendEmailAction>();
        action->SetFromName(QStringLiteral("Rule Bot"));
        action->SetFromAddr(QStringLiteral(" bot@example.com "));
        // The recipient carries a display name, while the confirmed target is the bare address, so
        // the action has to take the address out of the brackets before it compares.
        action->SetToAddr(QStringLiteral("Me <") + Recipient + QStringLiteral(">"));
        action->SetSubject(QStringLiteral(" {$MARKET_NAME} is {$MARKET_STATUS} "));
        action->SetText(QStringLiteral("Matched {$MARKET_VOLUME}"));
        action->SetHost(QStringLiteral("127.0.0.1"));
        action->SetPort(port);
        action->SetUser(QString::fromLatin1(TSmtpDouble::DefaultUser));
        action->SetPass(QString::fromLatin1(TSmtpDouble::DefaultPassword));
        action->SetUseSSL(useSSL);
        return action;
    }

    std::shared_ptr<TActionTestMarket> Market;

private:
    static std::unique_ptr<TExchangeDouble> FDouble;
    QString FToken;
};

std::unique_ptr<TExchangeDouble> MessageActionsTest::FDouble;

template <typename T>
T& ActionIn(const TActionRule& setup)
{
    return ActionOf<T>(setup);
}

// ---- Placeholders ---------------------------------------------------------------------------

TEST_F(MessageActionsTest, TextWithoutPlaceholdersNeedsNoMarket)
{
    TMarketSendTelegramMsgAction alone;
    // With no rule, and below with a rule but no market, a placeholder stays in the text as it is.
    // It is neither emptied nor reported as an error.
    EXPECT_EQ(alone.CompileVars(QStringLiteral("{$MARKET_NAME}")), QStringLiteral("{$MARKET_NAME}"));
    const auto withoutMarket = MakeActionRule(Telegram(QString()), nullptr);
    auto& action = ActionIn<TMarketSendTelegramMsgAction>(withoutMarket);
    EXPECT_EQ(action.CompileVars(QStringLiteral("Plain $ text {")), QStringLiteral("Plain $ text {"));
    EXPECT_EQ(action.CompileVars(QStringLiteral("{$MARKET_NAME}")), QStringLiteral("{$MARKET_NAME}"));
    // Another market that does not exist is not looked for without "{$".
    const auto other = RuleOf(Telegram(QString()));
    auto& otherAction = ActionIn<TMarketSendTelegramMsgAction>(other);
    otherAction.MarketIdent()->SetIdentKind(mikOther);
    EXPECT_EQ(otherAction.CompileVars(QStringLiteral("no vars")), QStringLiteral("no vars"));
}

// Runs one text per placeholder against the fixed market and clock, then looks at the order in
// which placeholders are replaced.
TEST_F(MessageActionsTest, EachPlaceholderTakesItsValue)
{
    const auto setup = RuleOf(Telegram(QString()));
    const auto& action = ActionIn<TMarketSendTelegramMsgAction>(setup);
    struct TCase {
        const char* Text;
        QString Expected;
    };
    // The market name is put together from the event, the start time and the market's own name.
    // The last row shows that a placeholder may repeat, that its name is case-sensitive, and that
    // one without its closing brace is left alone.
    const TCase cases[] = {
        {"{$CURRENT_DATE}", QStringLiteral("18.06.2024")},
        {"{$CURRENT_TIME}", QStringLiteral("14:05:09")},
        {"{$MARKET_NAME}", QStringLiteral("Arsenal v Chelsea - 19:45 Match Odds")},
        {"{$MARKET_TYPE}", QStringLiteral("MATCH_ODDS")},
        {"{$MARKET_VOLUME}", QStringLiteral("\u00a3123456")},
        {"{$NUMBER_OF_RUNNERS}", QStringLiteral("3")},
        {"{$NUMBER_OF_WINNERS}", QStringLiteral("1")},
        {"{$MARKET_START_TIME}", QStringLiteral("18.06.2024 19:45")},
        {"{$STRATEGY_NAME}", QStringLiteral("S")},
        {"{$EVENT_NAME}", QStringLiteral("Arsenal v Chelsea")},
        {"{$COMPETITION_NAME}", QStringLiteral("Premier League")},
        {"{$MARKET_STATUS}", QStringLiteral("OPEN")},
        {"{$MARKET_TYPE}/{$MARKET_TYPE} {$market_name} {$MARKET_NAME", QStringLiteral("MATCH_ODDS/MATCH_ODDS {$market_name} {$MARKET_NAME")},
    };
    for (const TCase& item : cases)
        EXPECT_EQ(action.CompileVars(QString::fromLatin1(item.Text)), item.Expected) << item.Text;

    // A value holding a placeholder name meets only the placeholders after
    // its own.
    {
        // The block releases the write lock before CompileVars reads the same market info.
        auto info = Market->MarketInfo().WriteLocked();
        info->SetEventName(QString());
        info->SetCompName(QString());
        info->SetMarketName(QStringLiteral("{$MARKET_TYPE} {$CURRENT_DATE}"));
    }
    // Without an event the market name is the start time followed by the name. {$MARKET_TYPE}
    // inside that name is then filled, because its turn comes after {$MARKET_NAME}, while
    // {$CURRENT_DATE} has had its turn and stays. Empty event and competition names read n/a.
    EXPECT_EQ(action.CompileVars(QStringLiteral("{$MARKET_NAME}|{$EVENT_NAME}|{$COMPETITION_NAME}")),
        QStringLiteral("19:45 MATCH_ODDS {$CURRENT_DATE}|n/a|n/a"));
}

// An open market gives one error for the three P/L placeholders. Once closed, the local P/L comes
// from the matched bets and the selections' results, and a betting type it cannot be worked out
// for gives a different error.
TEST_F(MessageActionsTest, ProfitAndLossOnlyOnceTheMarketIsSettled)
{
    const auto setup = RuleOf(Telegram(QString()));
    const auto& action = ActionIn<TMarketSendTelegramMsgAction>(setup);
    for (const char* text : {"{$MARKET_PL}", "{$MARKET_NET_PL}", "{$MARKET_BF_NET_PL}"})
        EXPECT_EQ(ErrorMessageOf([&] { action.CompileVars(QString::fromLatin1(text)); }),
            QString::fromLatin1(SPLUnavailable))
            << text;

    SetUKWallet(std::make_shared<TExchangeWallet>(1));
    Market->SetHeader(QStringLiteral("CLOSED"), 0, false);
    {
        auto selections = Market->Selections().WriteLocked();
        dynamic_cast<TContender*>((*selections)[0].get())->SetStatus(rsWinner);
        dynamic_cast<TContender*>((*selections)[1].get())->SetStatus(rsLoser);
        dynamic_cast<TContender*>((*selections)[2].get())->SetStatus(rsLoser);
    }
    // Closed with a winner but without bets is a valid result of zero, not an error.
    EXPECT_EQ(action.CompileVars(QStringLiteral("{$MARKET_PL}")), QStringLiteral("\u00a30"));
    {
        // A back bet on selection 12, which lost, costs its stake of 10.5 whatever the odds. Had
        // it won, the result would have been 10.5 * (4 - 1) = 31.5.
        auto bets = Market->MatchedBets().WriteLocked();
        TSingleBet* bet = bets->Add();
        bet->SetMatched(true);
        bet->SetContenderId(12);
        bet->SetBidType(btBack);
        bet->SetOdds(4);
        bet->SetStake(10.5);
    }
    // The minus sign goes before the currency sign and trailing zeros are dropped. A loss carries
    // no commission, so net equals gross in spite of the base rate of 5.
    EXPECT_EQ(action.CompileVars(QStringLiteral("{$MARKET_PL} {$MARKET_NET_PL}")),
        QStringLiteral("-\u00a310.5 -\u00a310.5"));
    // The lock is a temporary that ends with this statement, so the next call can read the market
    // info.
    Market->MarketInfo().WriteLocked()->SetBettingType(mtLine);
    EXPECT_EQ(ErrorMessageOf([&] { action.CompileVars(QStringLiteral("{$MARKET_PL}")); }),
        QString::fromLatin1(SFailedToRetrieveMarketPL));
}

// The exchange's settled P/L, read through the account's list of settled
// markets from the local exchange.
class SettledPLTest : public MessageActionsTest {
protected:
    // The session token and the creator are in place before the main session API is made anew. The
    // list of settled markets is emptied so that each test decides what is in it, and the market
    // is closed because an open one is refused before the list is consulted.
    void SetUp() override
    {
        MessageActionsTest::SetUp();
        SetGlobalSessionToken(QString::fromStdString(Double().OpenSession()));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        RecreateMainSessionAPI();
        FreeAccountPLData();
        Market->SetHeader(QStringLiteral("CLOSED"), 0, false);
        // A sleep of the action delivers what is queued; while `WaitForRefresh`
        // holds it also waits for the refresh's worker to end.
        Time.OnSleep = [this](int) {
            // Sleeping on the manual clock takes no real time, so without this wait the action
            // could use up its whole allowance before the worker had its reply.
            if (WaitForRefresh)
                PumpUntil([] { return RunningWorkerThreadCount() == 0; }, 15000);
            // Runs on the main thread and delivers what the worker queued, so the action can find
            // the new list when its sleep returns.
            PumpEvents();
        };
    }
    void TearDown() override
    {
        // The slow-refresh test ends with a worker still waiting for its reply. It has to finish
        // before the list and the session API are taken away, and 15 seconds is more than the 8
        // that reply is held back.
        EXPECT_TRUE(PumpUntil([] { return RunningWorkerThreadCount() == 0; }, 15000));
        // Delivers the worker's last queued results while the data they belong to still exists.
        PumpEvents(10);
        FreeAccountPLData();
        FinalizeSessionAPIs(5000);
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        MessageActionsTest::TearDown();
    }

    // Makes the double answer with a single settled order, dated one hour before the fixed clock.
    // Its commission is 0.25, so the net result is the given profit less 0.25.
    void SetCleared(const std::string& marketId, double profit)
    {
        const nlohmann::json order = {{"betId", "b1"}, {"marketId", marketId}, {"eventId", "1"},
            {"eventTypeId", "1"}, {"marketType", "MATCH_ODDS"},
            {"settledDate", FormatISODateTimeUTC(Now - OneHour).toStdString()}, {"profit", profit},
            {"commission", 0.25}};
        Double().SetClearedOrders(nlohmann::json::array({order}).dump());
    }

    // Returns either the filled text or the error's message, so a test can compare both outcomes
    // in the same way. A new rule is made on each call, and no state of the action carries over.
    QString BfNetPL()
    {
        const auto setup = RuleOf(Telegram(QString()));
        try {
            return ActionIn<TMarketSendTelegramMsgAction>(setup).CompileVars(QStringLiteral("{$MARKET_BF_NET_PL}"));
        } catch (const Exception& error) {
            return error.Message();
        }
    }

    // Set to false before a call, this makes the sleeps return without waiting for the worker,
    // which is how a refresh that takes too long is played.
    bool WaitForRefresh = true;
};

TEST_F(SettledPLTest, FoundInTheListOrAfterOneRefresh)
{
    // Fills the list directly, without a request. The net result is 7.5 - 0.5 = 7, shown without
    // decimals.
    ApplyClearedOrders({QByteArray(R"({"clearedOrders":[{"marketId":"1.4200","eventTypeId":"1",)"
                                   R"("itemDescription":{"marketType":"MATCH_ODDS"},)"
                                   R"("settledDate":"2024-06-18T12:00:00.000Z","profit":7.5,"commission":0.5}]})")});
    EXPECT_EQ(BfNetPL(), QStringLiteral("\u00a37"));
    // No sleep means that the entry was found at once and no refresh was started.
    EXPECT_EQ(Time.Manual().SleptMs(), 0);

    // With the list empty again the value has to come from the exchange: -3.25 - 0.25 = -3.5. The
    // time slept shows that the action paused before it took the result.
    FreeAccountPLData();
    SetCleared("1.4200", -3.25);
    EXPECT_EQ(BfNetPL(), QStringLiteral("-\u00a33.5"));
    EXPECT_GE(Time.Manual().SleptMs(), SettledPLSettleMs);
}

TEST_F(SettledPLTest, MissingAfterAGoodRefreshIsZeroOnlyWithoutMatchedBets)
{
    // The refresh succeeds but holds another market's result. Without matched bets that can simply
    // mean nothing was won or lost, so the answer is zero.
    SetCleared("1.999", 4);
    EXPECT_EQ(BfNetPL(), QStringLiteral("\u00a30"));
    {
        // With a matched bet a settled result should exist. Its absence is now an error, because
        // zero would be a wrong figure in the message.
        auto bets = Market->MatchedBets().WriteLocked();
        TSingleBet* bet = bets->Add();
        bet->SetMatched(true);
        bet->SetContenderId(11);
        bet->SetOdds(3);
        bet->SetStake(2);
    }
    EXPECT_EQ(BfNetPL(), QString::fromLatin1(SFailedToRetrieveMarketPL));
}

TEST_F(SettledPLTest, AFailedOrSlowRefreshFails)
{
    // First case: the exchange refuses the request. The action reports the failure and does not
    // fall back to zero, although this market has no matched bets.
    Double().InjectFault(TExchangeDouble::BettingPath("listClearedOrders"), TDoubleFault::ApiError("TOO_MUCH_DATA"));
    EXPECT_EQ(BfNetPL(), QString::fromLatin1(SFailedToRetrieveMarketPL));

    // Removes the API error, so that the delay is the one thing that goes wrong in the second
    // case.
    Double().ClearFaults();
    SetCleared("1.4200", 1);
    // The wait's pauses deliver events, which takes real time: on a slow or
    // busy machine well over a second. The refresh must still be running
    // when the wait ends.
    Double().InjectFault(TExchangeDouble::BettingPath("listClearedOrders"), TDoubleFault::Delay(8000));
    // The sleeps now pass on the manual clock alone, so the action's allowance runs out while the
    // real reply is still held back.
    WaitForRefresh = false;
    const qint64 slept = Time.Manual().SleptMs();
    EXPECT_EQ(BfNetPL(), QString::fromLatin1(SFailedToRetrieveMarketPL));
    // Measured as a difference, because the first case has already moved the clock. The action has
    // to use its full waiting time before it gives up.
    EXPECT_GE(Time.Manual().SleptMs() - slept, SettledPLSettleMs + SettledPLRefreshWaitMs);
}

// ---- Telegram -----------------------------------------------------------------------------------

TEST_F(MessageActionsTest, ATelegramMessageGoesToAConfirmedChatWithItsPlaceholdersFilled)
{
    // Two separate conditions: the double's bot has to be in the chat, and the chat has to be
    // confirmed on this computer. The next test leaves out one or the other.
    Double().SetBotChats({ChatId.toStdString()});
    ConfirmMessageTarget(TelegramMessageTarget(ChatId));
    // The spaces at the start and the line break at the end are expected to be trimmed, and the
    // ampersand has to survive form encoding without splitting the text into another field.
    const auto setup = RuleOf(Telegram(QStringLiteral("  {$MARKET_NAME}: {$MARKET_STATUS} & more\r\n")));
    TRecordingWait wait;
    // The wait object lives on the stack, so the shared pointer gets a deleter that does nothing.
    // It may be used only while that object exists.
    auto shared = std::shared_ptr<IWaitIntf>(&wait, [](IWaitIntf*) {});
    setup.Rule->Action()->Exec(shared);
    // Exec ends its wait exactly once. A caller waiting on it would otherwise hang or be released
    // twice.
    EXPECT_EQ(wait.Stops.load(), 1);
    const auto messages = Double().BotMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].ChatId, ChatId.toStdString());
    EXPECT_EQ(messages[0].Text, "Arsenal v Chelsea - 19:45 Match Odds: OPEN & more");
    const TDoubleCall call = Double().LastCallTo(TExchangeDouble::BotPath(BotToken, "sendMessage"));
    EXPECT_EQ(call.Method, "POST");
    EXPECT_EQ(call.Header("Content-Type"), "application/x-www-form-urlencoded");
    // rfind with position 0 can match only at the start, so this tests how the body begins. It
    // also shows the chat id without the spaces it was set with.
    EXPECT_EQ(call.Body.rfind("chat_id=-1009876543210&text=", 0), 0u) << call.Body;
}

// Each case starts from a working token and a known but unconfirmed chat, and Arrange changes what
// that case needs. The order of the checks shows as well: in the first case the chat is
// unconfirmed too, yet the missing token is what gets reported.
TEST_F(MessageActionsTest, ATelegramMessageThatCannotGoSaysWhy)
{
    Double().SetBotChats({ChatId.toStdString()});
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        QString Message;
    };
    const TCase cases[] = {
        {"no token", [] { AppOptions().SetTelegramBotToken(QStringLiteral("  ")); },
            QString::fromLatin1(STelegramBotTokenUndefined)},
        {"unconfirmed chat", [] {},
            QStringLiteral("This action sends to Telegram chat -1009876543210, which is not confirmed on this computer.")},
        {"malformed token", [] {
             // The token becomes part of the request's path, so one with slashes in it is refused
             // before a request is made. The chat is confirmed here so that this check is the one
             // that fails.
             AppOptions().SetTelegramBotToken(QStringLiteral("123:abc/../x"));
             ConfirmMessageTarget(TelegramMessageTarget(ChatId));
         },
            QString::fromLatin1(STelegramBotTokenInvalid)},
        {"chat the bot is not in", [] {
             ConfirmMessageTarget(TelegramMessageTarget(ChatId));
             Double().SetBotChats({});
         },
            QStringLiteral("Failed to send the message. Error: Bad Request: chat not found")},
        {"wrong token", [] {
             ConfirmMessageTarget(TelegramMessageTarget(ChatId));
             AppOptions().SetTelegramBotToken(QStringLiteral("42:wrong"));
         },
            QStringLiteral("Failed to send the message. Error: Unauthorized")},
    };
    // The reset comes before Arrange, since the cases overwrite the shared token, confirmations
    // and chats and would otherwise affect one another.
    for (const TCase& item : cases) {
        AppOptions().SetTelegramBotToken(QString::fromStdString(BotToken));
        QSettings().remove(QStringLiteral("Common/Settings/ConfirmedMessageTargets"));
        Double().SetBotChats({ChatId.toStdString()});
        item.Arrange();
        const auto setup = RuleOf(Telegram(QStringLiteral("hello")));
        const QString error = ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); });
        EXPECT_EQ(error, item.Message) << item.Name;
        // The token is part of the request address, so an error text that quoted the address would
        // give it away.
        EXPECT_FALSE(error.contains(QString::fromStdString(BotToken))) << item.Name;
    }
    EXPECT_TRUE(Double().BotMessages().empty());
    // Nothing went out before the checks passed.
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::BotPath("123:abc/../x", "sendMessage")).size(), 0u);
}

// The id is trimmed and its last four characters become stars: nine digits show five and hide
// four, three digits are hidden entirely, and an empty id stays empty. Line breaks in the text
// become a space.
TEST_F(MessageActionsTest, TheTelegramDescriptionHidesTheChatEnd)
{
    struct TCase {
        QString ChatId;
        QString Text;
        QString Expected;
    };
    // Longer than the description's limit: 120 characters are cut to 100, followed by three dots.
    const QString longText = QString(120, QLatin1Char('x'));
    const TCase cases[] = {
        {QStringLiteral("123"), QStringLiteral("a\r\nb"), QStringLiteral("Send Telegram Msg\r\nChat_ID: ***\r\nText: a b")},
        {QStringLiteral(" 123456789 "), longText,
            QStringLiteral("Send Telegram Msg\r\nChat_ID: 12345****\r\nText: ") + longText.left(100) + QStringLiteral("...")},
        {QString(), QStringLiteral("{$MARKET_PL}"), QStringLiteral("Send Telegram Msg\r\nChat_ID: \r\nText: {$MARKET_PL}")},
    };
    for (const TCase& item : cases) {
        TMarketSendTelegramMsgAction action;
        action.SetChatId(item.ChatId);
        action.SetText(item.Text);
        EXPECT_EQ(action.GetActionDescr(), item.Expected);
    }
    // A market line is added when the action looks at another market. The cases above, on the
    // rule's own market, have none.
    TMarketSendTelegramMsgAction other;
    other.MarketIdent()->SetIdentKind(mikOther);
    other.MarketIdent()->SetOtherMarketType(QStringLiteral("OVER_UNDER_25"));
    EXPECT_TRUE(other.GetActionDescr().startsWith(QStringLiteral("Send Telegram Msg\r\nMarket: OVER_UNDER_25\r\n")));
}

// ---- E-mail --------------------------------------------------------------------------------------

TEST_F(MessageActionsTest, AnEmailOnPort587UsesStartTlsBeforeTheLogin)
{
    // Confirms the bare address, while the action's recipient has a display name as well.
    ConfirmMessageTarget(MailMessageTarget(Recipient));
    const auto setup = RuleOf(Email(587, true));
    setup.Rule->Action()->Exec(nullptr);
    // The server side of the session ends on its own time after Exec returns, so the record is
    // read only once it is complete.
    ASSERT_TRUE(Smtp().WaitForEndedSessions(1, std::chrono::seconds(10)));
    const TSmtpDoubleSession session = Smtp().Sessions().at(0);
    EXPECT_TRUE(session.StartedTls);
    // STARTTLS alone is not enough: the login also has to come after the upgrade, or the password
    // would have crossed in clear.
    EXPECT_TRUE(session.TlsAtAuth);
    EXPECT_TRUE(session.Authenticated);
    EXPECT_EQ(session.MailFrom, "bot@example.com");
    EXPECT_EQ(session.Recipients, std::vector<std::string>{Recipient.toStdString()});
    // The subject has its placeholders filled and its outer spaces removed.
    EXPECT_NE(session.Data.find("Subject: Arsenal v Chelsea - 19:45 Match Odds is OPEN\r\n"), std::string::npos)
        << session.Data;
    EXPECT_NE(session.Data.find("Reply-To: bot@example.com\r\n"), std::string::npos);
    // The blank line separates headers from body. The pound sign is the two UTF-8 bytes C2 A3,
    // which quoted-printable writes as =C2=A3.
    EXPECT_NE(session.Data.find("\r\n\r\nMatched =C2=A3123456\r\n"), std::string::npos) << session.Data;
}

TEST_F(MessageActionsTest, AnEmailOnAnotherPortUsesTlsFromTheStartOrNoneWhenOff)
{
    ConfirmMessageTarget(MailMessageTarget(Recipient));
    // The rule is a temporary that lives until the end of this statement, which covers the whole
    // of Exec.
    RuleOf(Email(465, true)).Rule->Action()->Exec(nullptr);
    ASSERT_TRUE(Smtp().WaitForEndedSessions(1, std::chrono::seconds(10)));
    EXPECT_TRUE(Smtp().Sessions().at(0).ImplicitTls);
    EXPECT_TRUE(Smtp().Sessions().at(0).Delivered);

    // In clear to a server that would read the password: no login at all.
    Smtp().Reset();
    // PLAIN sends the password in readable form. As the one mechanism offered on a connection
    // without TLS, it leaves the client no acceptable way to log in, so it has to give up.
    Smtp().SetMechanisms({"PLAIN"});
    const auto plain = RuleOf(Email(25, false));
    const QString error = ErrorMessageOf([&] { plain.Rule->Action()->Exec(nullptr); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("The SMTP server 127.0.0.1:25 offers no way"))) << error.toStdString();
    ASSERT_TRUE(Smtp().WaitForEndedSessions(1, std::chrono::seconds(10)));
    // No mechanism was ever begun, so the password did not leave the program.
    EXPECT_EQ(Smtp().Sessions().at(0).AuthMechanism, "");
    EXPECT_FALSE(Smtp().Sessions().at(0).StartedTls);
}

// The recipients are checked as a whole before a connection is made. One unconfirmed or malformed
// address stops the mail for the confirmed one too. The cases also cover both separators, the
// comma and the semicolon.
TEST_F(MessageActionsTest, AnEmailGoesOnlyToConfirmedValidAddresses)
{
    ConfirmMessageTarget(MailMessageTarget(Recipient));
    struct TCase {
        QString ToAddr;
        QString Message;
    };
    const TCase cases[] = {
        {QStringLiteral("me@example.com, spy@elsewhere.com"),
            QStringLiteral("This action sends to spy@elsewhere.com, which is not confirmed on this computer.")},
        {QStringLiteral("me@example.com; not an address"), QStringLiteral("Invalid e-mail address: not an address")},
    };
    for (const TCase& item : cases) {
        auto action = Email(465, true);
        action->SetToAddr(item.ToAddr);
        const auto setup = RuleOf(std::move(action));
        EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); }), item.Message);
    }
    // Checked after both refusals and before the accepted mail below, which does open a session.
    EXPECT_TRUE(Smtp().Sessions().empty());
    // Case does not make another address.
    auto upper = Email(465, true);
    upper->SetToAddr(QStringLiteral("ME@Example.com"));
    RuleOf(std::move(upper)).Rule->Action()->Exec(nullptr);
    ASSERT_TRUE(Smtp().WaitForEndedSessions(1, std::chrono::seconds(10)));
}

// Describing an action must work without filling placeholders, since that could fail or wait on an
// open market. The sender and the subject are shown trimmed, and the password is not part of the
// text.
TEST_F(MessageActionsTest, TheEmailDescriptionLeavesPlaceholdersUnfilled)
{
    auto action = Email(25, false);
    action->MarketIdent()->SetIdentKind(mikOther);
    action->MarketIdent()->SetOtherMarketType(QStringLiteral("OVER_UNDER_25"));
    const auto setup = RuleOf(std::move(action));
    EXPECT_EQ(setup.Rule->Action()->GetActionDescr(),
        QStringLiteral("Send E-mail\r\nMarket: OVER_UNDER_25\r\nFrom: bot@example.com\r\nTo: Me <me@example.com>\r\n"
                       "Subject: {$MARKET_NAME} is {$MARKET_STATUS}"));
    // No time was slept, so the description did not wait for anything.
    EXPECT_EQ(Time.Manual().SleptMs(), 0);
}

// ---- Strategy files ------------------------------------------------------------------------------

std::shared_ptr<TAutoStrategy> MessageGoldenStrategy()
{
    // Holds one action of each class, one on the rule's own market and one on another. The
    // password is set so that the tests can show where it goes and where it does not.
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Messages"));
    auto email = std::make_unique<TSendEmailAction>();
    email->SetFromName(QStringLiteral("Rule Bot"));
    email->SetFromAddr(QStringLiteral("bot@example.com"));
    email->SetToAddr(QStringLiteral("Me <me@example.com>"));
    email->SetSubject(QStringLiteral("{$MARKET_NAME}"));
    email->SetText(QStringLiteral("P/L {$MARKET_PL}"));
    email->SetHost(QStringLiteral("smtp.example.com"));
    email->SetPort(587);
    email->SetUser(QStringLiteral("me"));
    email->SetPass(QStringLiteral("hunter2"));
    email->SetUseSSL(true);
    auto rule = std::make_shared<TAutoRule>(0.0);
    rule->SetRuleName(QStringLiteral("Mail"));
    rule->SetAction(std::move(email));
    strategy->AddRule(rule);
    auto telegram = std::make_unique<TMarketSendTelegramMsgAction>();
    telegram->SetChatId(QStringLiteral("-100123"));
    telegram->SetText(QStringLiteral("Done: {$MARKET_STATUS}"));
    telegram->MarketIdent()->SetIdentKind(mikOther);
    telegram->MarketIdent()->SetOtherMarketType(QStringLiteral("OVER_UNDER_25"));
    // Reuses the variable for a second rule. The first one lives on, because the strategy holds
    // its own shared pointer to it.
    rule = std::make_shared<TAutoRule>(0.0);
    rule->SetRuleName(QStringLiteral("Chat"));
    rule->SetAction(std::move(telegram));
    strategy->AddRule(rule);
    return strategy;
}

// The mail action has no Pass line although the strategy sets one. It also has no MarketIdent
// lines, since it keeps the rule's own market, while the chat action writes both of its own.
const char* const MessageGoldenLines[] = {
    "object TAutoStrategy",
    "  StrategyName = 'Messages'",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Mail'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TSendEmailAction",
    "      FromName = 'Rule Bot'",
    "      FromAddr = 'bot@example.com'",
    "      ToAddr = 'Me <me@example.com>'",
    "      Subject = '{$MARKET_NAME}'",
    "      Text = 'P/L {$MARKET_PL}'",
    "      Host = 'smtp.example.com'",
    "      Port = 587",
    "      User = 'me'",
    "      UseSSL = True",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Chat'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TMarketSendTelegramMsgAction",
    "      MarketIdent.IdentKind = mikOther",
    "      MarketIdent.OtherMarketType = 'OVER_UNDER_25'",
    "      ChatId = '-100123'",
    "      Text = 'Done: {$MARKET_STATUS}'",
    "    end",
    "  end",
    "end",
};

// Shared by the exact comparison and the random test, so both work from the same bytes.
QByteArray MessageGoldenText()
{
    return CrLfText(MessageGoldenLines);
}

TEST_F(MessageActionsTest, TheGoldenStrategyIsWrittenByteForByteWithoutThePassword)
{
    // A fake store keeps the test away from the computer's real one.
    SetSecretStore(std::make_shared<TFakeSecretStore>());
    const auto strategy = MessageGoldenStrategy();
    const QByteArray written = ObjectToText(*strategy);
    EXPECT_EQ(written, MessageGoldenText()) << written.toStdString();
    auto read = std::make_shared<TAutoStrategy>();
    ReadObjectText(written, *read);
    ASSERT_EQ(read->RuleCount(), 2);
    auto* email = dynamic_cast<TSendEmailAction*>(read->GetRule(0)->Action());
    ASSERT_NE(email, nullptr);
    // The text holds no password, so the action read from it has an empty one.
    EXPECT_EQ(email->Pass(), QString());
    // Puts the one missing value back by hand. If the strategies are then equal, nothing else was
    // lost on the way.
    email->SetPass(QStringLiteral("hunter2"));
    EXPECT_TRUE(ComponentsEqual(*read, *strategy));
    // An in-memory copy, as a rule's working copy is made, carries it.
    const auto copy = CloneRule(*strategy->GetRule(0), false, false);
    EXPECT_EQ(dynamic_cast<TSendEmailAction*>(copy->Action())->Pass(), QStringLiteral("hunter2"));
    EXPECT_FALSE(ObjectToText(*strategy->GetRule(0), {true}).contains("Pass"));
}

TEST_F(MessageActionsTest, SavedStrategiesKeepThePasswordInTheStoreAndListUnconfirmedTargets)
{
    auto store = std::make_shared<TFakeSecretStore>();
    SetSecretStore(store);
    // Starts from an empty folder, since the test counts the strategies it loads and expects
    // exactly one.
    QDir(StrategiesFolder()).removeRecursively();
    const auto strategy = MessageGoldenStrategy();
    SaveStrategyFile(*strategy, QString());
    const QByteArray file = LoadBytesFromFile(StrategyFileName(QStringLiteral("Messages")));
    // Looks for the password in three forms: the property's name, the plain text and the encoded
    // text.
    EXPECT_FALSE(file.contains("Pass"));
    EXPECT_FALSE(file.contains("hunter2"));
    EXPECT_FALSE(file.contains(EncodeStrategyPass(QStringLiteral("hunter2")).toLatin1()));
    // The entry's name is made from user, host and port, so the same login on another server or
    // port has an entry of its own.
    EXPECT_EQ(store->Secrets[SmtpSecretName(QStringLiteral("me"), QStringLiteral("smtp.example.com"), 587)],
        QStringLiteral("hunter2"));

    TLoadedStrategies loaded = LoadStrategiesFolder();
    // Loading joins the file and the store again: the action has its password back although the
    // file does not hold it.
    ASSERT_EQ(loaded.Strategies.size(), 1u);
    EXPECT_EQ(dynamic_cast<TSendEmailAction*>(loaded.Strategies[0]->GetRule(0)->Action())->Pass(),
        QStringLiteral("hunter2"));
    // One target for each rule, in rule order, with a prefix that tells mail from chat. Loading
    // reports unconfirmed targets and still returns the strategy.
    ASSERT_EQ(loaded.UnconfirmedTargets.size(), 2u);
    EXPECT_EQ(loaded.UnconfirmedTargets[0].RuleName, QStringLiteral("Mail"));
    EXPECT_EQ(loaded.UnconfirmedTargets[0].Target, QStringLiteral("mailto:me@example.com"));
    EXPECT_EQ(loaded.UnconfirmedTargets[1].StrategyName, QStringLiteral("Messages"));
    EXPECT_EQ(loaded.UnconfirmedTargets[1].Target, QStringLiteral("telegram:-100123"));

    ConfirmMessageTarget(QStringLiteral("telegram:-100123"));
    // Confirmations are looked up again on each load, so just the mail target is left.
    loaded = LoadStrategiesFolder();
    ASSERT_EQ(loaded.UnconfirmedTargets.size(), 1u);
    EXPECT_EQ(loaded.UnconfirmedTargets[0].Target, QStringLiteral("mailto:me@example.com"));
    // Confirmations are kept in the settings. Forgetting this one checks the removal and leaves
    // none behind.
    ForgetMessageTarget(QStringLiteral("telegram:-100123"));
    EXPECT_FALSE(IsMessageTargetConfirmed(QStringLiteral("telegram:-100123")));
    QDir(StrategiesFolder()).removeRecursively();
}

TEST_F(MessageActionsTest, MutatedStrategiesReadOrFailCleanlyAndTheirActionsStillDescribeAndRun)
{
    SetSecretStore(std::make_shared<TFakeSecretStore>());
    Market->SetHeader(QStringLiteral("OPEN"), 0, false);
    // Nothing may reach a server: every target stays unconfirmed.
    std::mt19937 random(20261216);
    const QByteArray golden = MessageGoldenText();
    std::vector<QByteArray> texts;
    // Makes 300 texts from the one golden strategy. The replacements include a port far out of
    // range, a placeholder that fails on an open market, and a string with a line break that
    // splits its line in two.
    for (int i = 0; i < 300; ++i)
        texts.push_back(MutateObjectLines(golden, random,
            {"-1", "''", "True", "'{$MARKET_PL}'", "99999999999", "'a@b.com'", "mikOther", "'\r\n'"}));
    // The callback also asks each action that sends somewhere for its targets, so address parsing
    // meets the changed values too. A rule without an action or with one of another class gives
    // null from the cast and is skipped.
    const int read = RunChangedStrategies(Market, texts, [](TAutoStrategy& strategy, int) {
        for (int r = 0; r < strategy.RuleCount(); ++r)
            if (auto* holder = dynamic_cast<IMessageTargetHolder*>(strategy.GetRule(r)->Action()))
                holder->MessageTargets();
    });
    // More than 50 of the 300 texts have to be read, or the checks below would hold merely because
    // hardly an action was run.
    EXPECT_GT(read, 50);
    // With no confirmed target, each run has to stop before it connects, whatever address or chat
    // id the changes produced.
    EXPECT_TRUE(Smtp().Sessions().empty());
    EXPECT_TRUE(Double().BotMessages().empty());
}

} // namespace
