/*
 * Fills placeholders in a message text with values of the action's market and sends the result as
 * an e-mail or to a Telegram chat. Both Exec methods stop the wait they are given, do nothing
 * without a rule, and compare the targets with the confirmed ones before CompileVars runs, so an
 * unconfirmed target fails before any market lookup. CompileVars works from one snapshot of the
 * clock and the market header and fetches a profit figure just when the text names it. A figure
 * that cannot be had raises an exception, and the message is then not sent.
 */
#include <automation/actions/message_actions.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_pool.h>
#include <automation/telegram_bot.h>

#include <exchange/smtp_client.h>
#include <market/account_pl.h>
#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/market_info.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <QUrl>

#include <atomic>
#include <cmath>

namespace {

// The currency symbol and "0.##"; a minus goes in front of both.
QString MoneyText(double amount)
{
    const QString number = FormatDecimal2(amount);
    // The sign is moved in front of the symbol: with "$", -12.5 gives "-$12.5", not "$-12.5".
    if (number.startsWith(QLatin1Char('-')))
        return QLatin1Char('-') + GetAccountCurrencySymbol() + number.mid(1);
    return GetAccountCurrencySymbol() + number;
}

// Writes the last two decimal digits: 7 gives "07" and 123 gives "23". The value must not be
// negative, as its remainders would then give characters below '0'.
void AppendTwoDigits(QString& text, int value)
{
    text += QLatin1Char(static_cast<char>('0' + value / 10 % 10));
    text += QLatin1Char(static_cast<char>('0' + value % 10));
}

// "dd.mm.yyyy"
QString DateText(const TDateTimeParts& parts)
{
    QString text;
    text.reserve(10);
    AppendTwoDigits(text, parts.Day);
    text += QLatin1Char('.');
    AppendTwoDigits(text, parts.Month);
    text += QLatin1Char('.');
    // Padding keeps the date at ten characters for early years too: 987 becomes "0987".
    text += QString::number(parts.Year).rightJustified(4, QLatin1Char('0'));
    return text;
}

// "hh:nn", and ":ss" when asked.
QString TimeText(const TDateTimeParts& parts, bool seconds)
{
    QString text;
    text.reserve(8);
    AppendTwoDigits(text, parts.Hour);
    text += QLatin1Char(':');
    AppendTwoDigits(text, parts.Minute);
    if (seconds) {
        text += QLatin1Char(':');
        AppendTwoDigits(text, parts.Second);
    }
    return text;
}

// A missing name gets a visible mark, so the sentence around the placeholder still reads as
// complete.
QString NaWhenEmpty(const QString& text)
{
    return text.isEmpty() ? TranslateText("n/a") : text;
}

// What the placeholders read from the market header, taken under its lock
// once.
struct THeaderValues {
    QString EventName;
    QString CompetitionName;
    QString FullMarketName;
    QString MarketType;
    double TotalMatched = 0;
    qint32 NumberOfWinners = 0;
    TDateTime MarketStartTime = 0;
    QString MarketStatus;
};

// The values come from one locked read, so they belong to the same state of the market. The lock
// ends with this method, before CompileVars goes on to figures that may sleep for seconds.
THeaderValues ReadHeader(TReadOnlyMarket& market)
{
    THeaderValues values;
    auto info = market.MarketInfo().ReadLocked();
    values.EventName = NaWhenEmpty(info->EventName());
    values.CompetitionName = NaWhenEmpty(info->CompName());
    values.FullMarketName = info->GetFullMarketName();
    values.MarketType = info->MarketType();
    values.TotalMatched = info->TotalMatched();
    values.NumberOfWinners = info->NumberOfWinners();
    values.MarketStartTime = info->MarketStartTime();
    values.MarketStatus = info->MarketStatus();
    return values;
}

// Judges the snapshot, not the live market: one that closes while a text is being filled still
// counts as not settled for that text.
void CheckSettled(const THeaderValues& header)
{
    if (header.MarketStatus != QLatin1String("CLOSED"))
        throw EActionException(TranslateText(SPLUnavailable));
}

double SettledPL(TReadOnlyMarket& market, bool net)
{
    double gross = 0;
    double netPL = 0;
    // One call gives both figures. A failure has to raise, because 0 is also a genuine result and
    // would be sent as one.
    if (!CalcSettledMarketPL(&market, gross, netPL))
        throw EActionException(TranslateText(SFailedToRetrieveMarketPL));
    return net ? netPL : gross;
}

// The end of one refresh of the account's settled markets, shared with its
// completion, which may come after the wait gave up.
struct TRefreshEnd {
    // Atomic because the rule polls these flags while the refresh sets them from another thread.
    std::atomic<bool> Ended{false};
    std::atomic<bool> Failed{false};
};

// The exchange's settled net P/L of the market. A market not in the list yet
// gets one refresh of it, after a pause for the exchange to settle it.
double ExchangeSettledPL(TReadOnlyMarket& market)
{
    double pl = 0;
    // A market already in the list is answered at once, without the pause or the refresh.
    if (GetMarketSettledPL(market.ExchangeId(), market.MarketId(), pl))
        return pl;
    Clock().Sleep(SettledPLSettleMs);
    // Shared ownership keeps the flags alive for a completion that comes after this method has
    // returned or thrown.
    auto end = std::make_shared<TRefreshEnd>();
    // The list's refreshes start and end on the user-interface thread.
    QueueOnMainThread([end] {
        // A refresh that cannot even start is recorded as failed and ended, so the loop below
        // stops at its next check instead of using up its 5000 ms.
        try {
            AsyncRefreshAccountPL([end](const Exception* error) {
                // Failed is set before Ended. The waiting side reads Failed once it has seen
                // Ended, so the other order could let a failed refresh pass for a good one and
                // return 0.
                end->Failed.store(error != nullptr);
                end->Ended.store(true);
            });
        } catch (const std::exception&) {
            end->Failed.store(true);
            end->Ended.store(true);
        }
    });
    const qint64 started = Clock().MonotonicMs();
    // Stops when the refresh ends, when 5000 ms have passed or when the rule pool closes. The
    // monotonic clock keeps a change of the system time from altering the limit. With the 3000 ms
    // pause before it, the whole wait is about 8 s.
    while (!end->Ended.load() && Clock().MonotonicMs() - started < SettledPLRefreshWaitMs && !RulePoolClosed())
        Clock().Sleep(SettledPLPollMs);
    // The list is asked before the flags are judged, so a market that has arrived counts even if
    // the wait ran out.
    if (GetMarketSettledPL(market.ExchangeId(), market.MarketId(), pl))
        return pl;
    // Missing after a good refresh means nothing was matched there, unless
    // the market says otherwise: then 0 would be a wrong result.
    if (!end->Ended.load() || end->Failed.load() || market.MatchedBets().Count() > 0)
        throw EActionException(TranslateText(SFailedToRetrieveMarketPL));
    return 0;
}

// Hides the last four characters: "123456789" gives "12345****". An id of four characters or fewer
// is hidden completely.
QString ChatIdDescr(const QString& chatId)
{
    const QString id = chatId.trimmed();
    const qsizetype hidden = std::min<qsizetype>(4, id.size());
    return id.left(id.size() - hidden) + QString(hidden, QLatin1Char('*'));
}

QString OneLineCut(const QString& text)
{
    QString line = text.trimmed();
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    // The limit counts the trimmed text; a longer line comes out at 103 characters with its dots.
    if (line.size() > 100)
        line = line.left(100) + QLatin1String("...");
    return line;
}

// Always throws, so callers can use it as a guard with nothing after it.
void RaiseUnconfirmed(const QString& target)
{
    throw EActionException(TranslateText(SUnconfirmedMessageTarget).arg(MessageTargetDisplay(target)));
}

} // namespace

// ---- TCustomMsgSenderAction -------------------------------------------------------------

QString TCustomMsgSenderAction::CompileVars(const QString& text) const
{
    QString result = text;
    // This cheap test comes first because the market lookup below may wait; a plain text skips it.
    if (!text.contains(QLatin1String("{$")))
        return result;
    TAutoRule* rule = Rule();
    if (!rule || !rule->Market())
        return result;
    const std::shared_ptr<TReadOnlyMarket> market = GetTargetMarket(true, ActionMarketTimeOutSec);
    if (!market)
        return result;
    // Taken once before the loop: the date and the time belong to the same moment even if a profit
    // figure takes seconds in between.
    const TDateTimeParts now = DecodeDateTime(Clock().Now());
    const THeaderValues header = ReadHeader(*market);
    const int runners = market->Selections().Count();

    // The case numbers below are positions in MsgPlaceholders, so the array and the switch must
    // change together. Index 5, for example, is "{$MARKET_NAME}", and index 14, the status, is
    // handled by the default branch, where an entry added at the end would land too.
    for (std::size_t index = 0; index < MsgPlaceholders.size(); ++index) {
        const QLatin1String name(MsgPlaceholders[index]);
        // Skipping unused names is more than a saving: the profit cases raise on an unsettled
        // market, which must not stop a text that does not ask for them.
        if (!result.contains(name))
            continue;
        QString value;
        switch (index) {
        case 0:
        case 1:
            CheckSettled(header);
            value = MoneyText(SettledPL(*market, index == 1));
            break;
        case 2:
            CheckSettled(header);
            value = MoneyText(ExchangeSettledPL(*market));
            break;
        case 3:
            value = DateText(now);
            break;
        case 4:
            value = TimeText(now, true);
            break;
        case 5:
            value = header.FullMarketName;
            break;
        case 6:
            value = header.MarketType;
            break;
        case 7:
            // The volume is cut to whole units, not rounded: 1234.99 is shown as 1234.
            value = GetAccountCurrencySymbol() + FormatDecimal2(std::trunc(header.TotalMatched));
            break;
        case 8:
            value = QString::number(runners);
            break;
        case 9:
            value = QString::number(header.NumberOfWinners);
            break;
        case 10: {
            const TDateTimeParts start = DecodeDateTime(header.MarketStartTime);
            value = DateText(start) + QLatin1Char(' ') + TimeText(start, false);
            break;
        }
        case 11: {
            const std::shared_ptr<TAutoStrategy> strategy = Strategy();
            value = NaWhenEmpty(strategy ? strategy->StrategyName() : QString());
            break;
        }
        case 12:
            value = header.EventName;
            break;
        case 13:
            value = header.CompetitionName;
            break;
        default:
            value = header.MarketStatus;
            break;
        }
        // Replaces every occurrence of the name, so a figure used twice in the text is fetched
        // once.
        result.replace(name, value);
    }
    return result;
}

// ---- TSendEmailAction ---------------------------------------------------------------------

TSendEmailAction::TSendEmailAction() = default;

QString TSendEmailAction::GetActionName() const
{
    return TranslateText("Send E-mail");
}

QString TSendEmailAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(SendEmailActionFrameClass);
}

QString TSendEmailAction::GetActionDescr() const
{
    QString descr = GetActionName() + GetMarketIdentDescr();
    AppendDescrLine(descr, TranslateText("From: %1").arg(FFromAddr.trimmed()));
    AppendDescrLine(descr, TranslateText("To: %1").arg(FToAddr.trimmed()));
    AppendDescrLine(descr, TranslateText("Subject: %1").arg(FSubject.trimmed()));
    return descr;
}

void TSendEmailAction::DefineProperties(TFiler& filer)
{
    TCustomMsgSenderAction::DefineProperties(filer);
    // The password is not among the Q_PROPERTY entries, so it has to join the stream here.
    FPass.DefineProperty(filer);
}

void TSendEmailAction::Loaded()
{
    TCustomMsgSenderAction::Loaded();
    // Waits for Loaded because user, host and port are properties themselves and are complete only
    // after reading. StoreSecrets passes the same three values; the two calls must stay in step.
    FPass.Loaded(FUser, FHost, FPort);
}

void TSendEmailAction::StoreSecrets()
{
    FPass.Store(FUser, FHost, FPort);
}

QStringList TSendEmailAction::MessageTargets() const
{
    // Uses the same parser and MailMessageTarget as Exec, which compares the resulting strings. If
    // the two differed, a confirmed mailbox would not be recognised.
    QStringList targets;
    try {
        for (const TMailAddress& mailbox : ParseMailAddressList(FToAddr.trimmed()))
            targets.append(MailMessageTarget(mailbox.Address));
    } catch (const Exception&) {
        // A list that cannot be read sends nothing.
        return {};
    }
    return targets;
}

void TSendEmailAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    if (wait)
        wait->StopWaiting();
    if (!Rule())
        return;
    TMailMessage message;
    message.Recipients = ParseMailAddressList(FToAddr.trimmed());
    const QStringList confirmed = ConfirmedMessageTargets();
    // Each recipient is checked before anything is sent, so a single unconfirmed one stops the
    // mail for the others as well.
    for (const TMailAddress& mailbox : std::as_const(message.Recipients)) {
        const QString target = MailMessageTarget(mailbox.Address);
        if (!confirmed.contains(target))
            RaiseUnconfirmed(target);
    }
    message.FromName = FFromName.trimmed();
    message.FromAddr = FFromAddr.trimmed();
    message.ReplyTo = FFromAddr.trimmed();
    // Subject and body are filled by separate calls with a snapshot each, so "{$CURRENT_TIME}" can
    // differ between them. Trimming comes last and also removes blanks that a value brought in at
    // either end.
    message.Subject = CompileVars(FSubject).trimmed();
    message.Body = CompileVars(FText).trimmed();

    TSmtpAccount account;
    account.Host = FHost.trimmed();
    account.Port = FPort;
    account.Tls = SmtpTlsFor(FUseSSL, FPort);
    account.User = FUser;
    account.Password = FPass.Value();
    SendMail(account, message);
}

// ---- TMarketSendTelegramMsgAction ----------------------------------------------------------

TMarketSendTelegramMsgAction::TMarketSendTelegramMsgAction() = default;

QString TMarketSendTelegramMsgAction::GetActionName() const
{
    return TranslateText("Send Telegram Message");
}

QString TMarketSendTelegramMsgAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(SendTelegramMsgActionFrameClass);
}

QString TMarketSendTelegramMsgAction::GetActionDescr() const
{
    QString descr = TranslateText("Send Telegram Msg") + GetMarketIdentDescr();
    AppendDescrLine(descr, QStringLiteral("Chat_ID: %1").arg(ChatIdDescr(FChatId)));
    AppendDescrLine(descr, TranslateText("Text: %1").arg(OneLineCut(FText)));
    return descr;
}

QStringList TMarketSendTelegramMsgAction::MessageTargets() const
{
    const QString chatId = FChatId.trimmed();
    // An empty id yields no target at all, rather than a target with nothing in it.
    if (chatId.isEmpty())
        return {};
    return {TelegramMessageTarget(chatId)};
}

void TMarketSendTelegramMsgAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    if (wait)
        wait->StopWaiting();
    if (!Rule())
        return;
    // Tested before the text is filled, so a missing token is reported without a market lookup.
    if (AppOptions().TelegramBotToken().trimmed().isEmpty())
        throw EActionException(TranslateText(STelegramBotTokenUndefined));
    // Without a chat id nothing can be sent: the API says so.
    const QString target = TelegramMessageTarget(FChatId);
    if (!FChatId.trimmed().isEmpty() && !IsMessageTargetConfirmed(target))
        RaiseUnconfirmed(target);
    // The body is a form, in which "&" separates fields and "+" stands for a blank. Encoding keeps
    // them as text: "a&b" travels as "a%26b".
    const QByteArray form = "chat_id=" + QUrl::toPercentEncoding(FChatId.trimmed())
        + "&text=" + QUrl::toPercentEncoding(CompileVars(FText).trimmed());
    // Read again for the address: the user may have changed it meanwhile.
    CallBotMethod(AppOptions().TelegramBotToken().trimmed(), QStringLiteral("sendMessage"), &form,
        SFailedToSendTelegramMsg);
}
