/*
 * Builds the texts and the HTML of a market's rules page from plain input. BuildRulesPage starts
 * with the rules text, adds a wallet line and the table of removed runners where they apply, and
 * sets the result in a page template with colours for the dark or light look. The table builder
 * can also be called alone and uses the same withdrawal time wording.
 */
#include <ui/marketview/rules_page.h>

#include <model/date_utils.h>
#include <model/format_settings.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <QStringList>

#include <cmath>

namespace {

// The places are text colour, background and body, in that order. Table cells stay black in the
// dark look too, because the runners' table brings its own light backgrounds.
constexpr char PageTemplate[]
    = "<html><head><style><!-- body, table, tr, td {font-family: Verdana; font-size: 0.6875em; "
      "font-weight: normal; color: %1;}body {background-color: %2;}table td {color: black;} "
      "--></style></head><body>%3</body></html>";

// Dates a format can show: day 1 of year 1 to the end of 9999.
constexpr double FirstShownDate = -693593;
// The first day past the range, hence the >= in the test; any time on the last day of 9999 still
// passes.
constexpr double LastShownDate = 2958466;

// No value comes back for an odds market with fewer than one winner, or for a type not listed.
std::optional<QString> MarketTypeText(TBettingType type, int winners)
{
    switch (type) {
    case mtOdds:
        if (winners == 1)
            return TranslateText("Win Only Market");
        // The number goes in after translation, so a translated text may put "%d" wherever its
        // grammar needs it.
        if (winners > 1)
            return TranslateText("%d to be placed")
                .replace(QLatin1String("%d"), QString::number(winners));
        return std::nullopt;
    case mtUnknown:
        return QStringLiteral("Unknown");
    case mtLine:
        return QStringLiteral("Line Betting");
    case mtRange:
        return QStringLiteral("Range Betting");
    case mtAHDouble:
    case mtAHSingle:
        return QStringLiteral("Asian Handicap Betting");
    case mtFixedOdds:
        return QStringLiteral("Fixed Odds Betting");
    }
    return std::nullopt;
}

QString WithdrawalTime(TDateTime removal, const QString& timeZone, TDateTime now)
{
    const double value = removal;
    // An unset or broken removal time gives "n/a" without a zone, and keeps values the formatter
    // cannot show away from it.
    if (!std::isfinite(value) || value < FirstShownDate || value >= LastShownDate)
        return QStringLiteral("n/a");
    QString text;
    // The whole part of a date value is its day, so equal floors mean the same day and the time
    // alone is enough.
    if (std::floor(value) == std::floor(static_cast<double>(now))) {
        text = FormatDateTime(
            QStringLiteral("hh:nn"), removal, GetEnglishSettings().FormatSettings());
    } else {
        // Works on a copy: the order and separator of the date are the user's, while names of
        // months or days stay English.
        TFormatSettings english = GetEnglishSettings().FormatSettings();
        const TFormatSettings user = DefaultFormatSettings();
        english.ShortDateFormat = user.ShortDateFormat;
        english.DateSeparator = user.DateSeparator;
        text = FormatDateTime(english.ShortDateFormat + QStringLiteral(" hh:nn"), removal, english);
    }
    return text + QStringLiteral(" (") + timeZone + QLatin1Char(')');
}

} // namespace

QString BuildNonRunnersTable(const TNonRunners& removed, const QString& timeZone, TDateTime now)
{
    // The empty result lets BuildRulesPage leave out the line breaks before the table as well.
    if (removed.empty())
        return {};
    QStringList lines;
    lines << QStringLiteral("<table width=\"100%\" bgcolor=\"#F4E3B1\">");
    lines << QStringLiteral("<tr><td><b>%1</b></td><td><b>%2</b></td><td><b>%3</b></td></tr>")
                 .arg(TranslateText("Race card No."), TranslateText("Reduction factor"),
                     TranslateText("Withdrawal time"));
    for (const auto& runner : removed) {
        // The factor is written with up to two decimals and no trailing zeros: 12.50 becomes
        // "12.5%".
        lines << QStringLiteral("<tr bgcolor=\"#FEF7DA\">");
        // The name comes from the exchange: shown as text, never as markup.
        lines << QStringLiteral("<td>") + runner->RunnerName().trimmed().toHtmlEscaped()
                + QStringLiteral("</td>") + QStringLiteral("<td>")
                + FormatFloat(u"0.##", runner->ReductionFactor()) + QStringLiteral("%</td>")
                + QStringLiteral("<td>") + WithdrawalTime(runner->RemovalDateTime(), timeZone, now)
                + QStringLiteral("</td>");
        lines << QStringLiteral("</tr>");
    }
    lines << QStringLiteral("</table>");
    return lines.join(QStringLiteral("\r\n"));
}

TRulesPage BuildRulesPage(const TRulesPageInput& input)
{
    TRulesPage page;
    page.StartTime = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"),
                         UTCToLocalTime(input.StartTimeUtc), GetEnglishSettings().FormatSettings())
        + QStringLiteral(" (") + input.TimeZone + QLatin1Char(')');
    page.MarketType = MarketTypeText(input.BettingType, input.NumberOfWinners);
    QString body = input.RulesText;
    // Closing curly quotes become plain ones throughout the rules text, inside its tags too. This
    // runs before the wallet line and the table are added, so those are not touched.
    body.replace(QChar(0x201D), QLatin1Char('"'));
    // Any other exchange id adds no wallet line.
    if (input.ExchangeId == 1)
        body += QStringLiteral("<br>") + TranslateText("UK Wallet");
    else if (input.ExchangeId == 2)
        body += QStringLiteral("<br>") + TranslateText("AUS Wallet");
    // A null list is allowed and simply means no table.
    if (input.RemovedRunners) {
        const QString table
            = BuildNonRunnersTable(*input.RemovedRunners, input.TimeZone, input.Now);
        if (!table.isEmpty())
            body += QStringLiteral("<br><br>") + table;
    }
    const QString text = input.Dark ? QStringLiteral("white") : QStringLiteral("black");
    const QString background = input.Dark ? QStringLiteral("black") : QStringLiteral("white");
    // One pass, so a "%" in the rules text is never read as a placeholder.
    page.Html = QString::fromLatin1(PageTemplate).arg(text, background, body);
    return page;
}
