/*
 * Holds the exchange's currencies in one table and looks up their signs and smallest stakes by
 * code. BFCurrencies builds the table on its first call, and FindCurrencyInfo scans it row by row.
 * During the build the euro's sign passes through EuroSignFromArguments, so the command line can
 * replace it. Later calls see the finished table and never look at the arguments again.
 */
#include "bf_currency.h"

#include <QCoreApplication>

namespace {

QList<TBFCurrency> MakeTable()
{
    // The numbers in a row are the smallest stake, the smallest starting-price liability and the
    // rate, so HKD has 10 and 125. Codes must be in capitals, because FindCurrencyInfo compares
    // them with an upper-cased code.
    QList<TBFCurrency> table = {
        {QStringLiteral("GBP"), QStringLiteral("UK Sterling"), QStringLiteral("\u00A3"), 1, 10, 0},
        {QStringLiteral("EUR"), QStringLiteral("Euro"), QStringLiteral("\u20AC"), 1, 10, 0},
        {QStringLiteral("USD"), QStringLiteral("US Dollar"), QStringLiteral("$"), 1, 20, 0},
        {QStringLiteral("HKD"), QStringLiteral("Hong Kong Dollars"), QStringLiteral("HK$"), 10, 125, 0},
        {QStringLiteral("AUD"), QStringLiteral("Australian Dollar"), QStringLiteral("$"), 5, 30, 0},
        {QStringLiteral("CAD"), QStringLiteral("Canadian Dollar"), QStringLiteral("CAD"), 2, 30, 0},
        {QStringLiteral("DKK"), QStringLiteral("Danish Kroner"), QStringLiteral("DKK"), 15, 150, 0},
        {QStringLiteral("NOK"), QStringLiteral("Norwegian Kronor"), QStringLiteral("NOK"), 10, 150, 0},
        {QStringLiteral("SEK"), QStringLiteral("Swedish Krona"), QStringLiteral("SEK"), 15, 150, 0},
        {QStringLiteral("SGD"), QStringLiteral("Singapore Dollars"), QStringLiteral("SG$"), 2, 30, 0},
        {QStringLiteral("RON"), QStringLiteral("Romanian Leu"), QStringLiteral("RON"), 5, 50, 0},
        {QStringLiteral("BRL"), QStringLiteral("Brazilian Real"), QStringLiteral("R$"), 5, 50, 0},
        {QStringLiteral("MXN"), QStringLiteral("Mexican Peso"), QStringLiteral("MXN"), 30, 300, 0},
        {QStringLiteral("PEN"), QStringLiteral("Nuevo Sol"), QStringLiteral("PEN"), 5, 50, 0},
        {QStringLiteral("HUF"), QStringLiteral("Hungary Forint"), QStringLiteral("HUF"), 400, 4000, 0},
        {QStringLiteral("ISK"), QStringLiteral("Iceland Kron"), QStringLiteral("ISK"), 350, 1750, 0},
        {QStringLiteral("NZD"), QStringLiteral("New Zealand Dollars"), QStringLiteral("NZD"), 2, 10, 0},
        {QStringLiteral("ARS"), QStringLiteral("Argentine Peso"), QStringLiteral("ARS"), 100, 500, 0},
        {QStringLiteral("GEL"), QStringLiteral("Lari"), QStringLiteral("GEL"), 10, 50, 0},
    };
    // Without an application object there are no arguments to read, and the euro keeps its table
    // sign. As the table is built once, a first use that early settles the sign for the whole run.
    const QStringList arguments =
        QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    for (TBFCurrency& currency : table) {
        if (currency.Code == QLatin1String("EUR"))
            currency.Sign = EuroSignFromArguments(arguments, currency.Sign);
    }
    return table;
}

} // namespace

const QList<TBFCurrency>& BFCurrencies()
{
    // C++ initialises a local static once even when threads race here; the others wait until the
    // table is complete.
    static const QList<TBFCurrency> table = MakeTable();
    return table;
}

// On false the four outputs keep the caller's values, so check the result before using them.
bool FindCurrencyInfo(const QString& ACode, QString& ASign, double& AMinBetSize, double& AMinBSPLiab,
                      double& ARateGBP)
{
    const QString code = ACode.toUpper();
    for (const TBFCurrency& currency : BFCurrencies()) {
        if (currency.Code == code) {
            ASign = currency.Sign;
            AMinBetSize = currency.MinBetSize;
            AMinBSPLiab = currency.MinBSPLiab;
            ARateGBP = currency.RateGBP;
            return true;
        }
    }
    return false;
}

QString EuroSignFromArguments(const QStringList& arguments, const QString& current)
{
    const QString name = QStringLiteral("eurosign");
    // Starts at 1 to skip the program's name. The first matching switch decides, even if its code
    // is unusable; a later one is not tried.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.size() < 2 || (argument.at(0) != QLatin1Char('-') && argument.at(0) != QLatin1Char('/')))
            continue;
        // For "/EuroSign:8364" the body is "EuroSign:8364", the name "EuroSign" and the value
        // "8364", which is U+20AC.
        const QString body = argument.mid(1);
        const qsizetype colon = body.indexOf(QLatin1Char(':'));
        const QString switchName = colon < 0 ? body : body.left(colon);
        if (switchName.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QString value = colon < 0 ? QStringLiteral("128") : body.mid(colon + 1).trimmed();
        bool ok = false;
        const int code = value.toInt(&ok);
        // "-eurosign:" with nothing after the colon ends here too, since an empty text is not a
        // number.
        if (!ok || code == 0)
            return current;
        // The character code is taken as one UTF-16 unit, as the program
        // always has.
        return QString(QChar(static_cast<char16_t>(code)));
    }
    return current;
}
