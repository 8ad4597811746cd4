/*
 * Turns a runner's decoded metadata record into a TSilk and handles the addresses of the colours
 * pictures. SilkFromRecord copies the plain fields and has the age-and-weight text and the picture
 * address built by FormatAgeWeight and SilkColoursUrl. SilkColoursUrl writes an address from a
 * name, and IsSilkColoursUrl takes an address apart again to judge it. Both put the name through
 * SafeSilkSegments, so a change to what counts as a name belongs there. No state is kept between
 * calls.
 */
#include <market/silk.h>

#include <model/market_records.h>
#include <model/number_format.h>

#include <QUrl>

#include <cmath>

QString FormatAgeWeight(const QString& age, const QString& weightUnits, double weight)
{
    QString result = age.trimmed();
    if (!result.isEmpty())
        result += QLatin1Char('/');
    if (weightUnits == QLatin1String("pounds")) {
        // Halves go to the even number, as the race card rounds them.
        const double rounded = std::nearbyint(weight);
        // Rounding the total before the split keeps the pounds below 14: 139.6 becomes 140 and so
        // "10-0", where splitting first would leave 9 stones and 13.6 pounds, shown as 14.
        const auto pounds = static_cast<qint64>(rounded);
        result += QString::number(pounds / 14) + QLatin1Char('-') + QString::number(pounds % 14);
    } else {
        result += FormatDecimal2(weight) + weightUnits;
    }
    return result;
}

namespace {

// "name:" at the start, as an address's scheme is written.
bool StartsWithScheme(const QString& name)
{
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    // A colon that is missing or comes first makes no scheme. QChar::isLetter also accepts letters
    // outside ASCII, hence the extra bound.
    if (colon <= 0 || !name.at(0).isLetter() || name.at(0).unicode() > 0x7f)
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const char16_t c = name.at(i).unicode();
        const bool schemeChar = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'+' || c == u'-' || c == u'.';
        // A slash before the colon ends up here, so "a/b:c" is a plain relative name while
        // "https:x" is not.
        if (!schemeChar)
            return false;
    }
    return true;
}

// The segments of a picture name that stays below the colours folder; empty
// when it would not.
QStringList SafeSilkSegments(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || StartsWithScheme(name))
        return {};
    // split keeps empty parts, so "a//b" and "a/" each yield an empty segment and are refused
    // below.
    const QStringList segments = name.split(QLatin1Char('/'));
    for (const QString& segment : segments)
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return {};
    return segments;
}

} // namespace

QString SilkColoursUrl(const QString& fileName, TLoginDomain domain)
{
    const QStringList segments = SafeSilkSegments(fileName.trimmed());
    if (segments.isEmpty())
        return {};
    const QString base = Endpoints().BaseUrl(erContent, domain);
    if (base.isEmpty())
        return {};
    QString url = base + QLatin1String(SilkColoursPath);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            url += QLatin1Char('/');
        // Encoded one by one, since encoding the whole name would turn its folder slashes into
        // %2F; "a b/c.jpg" becomes "a%20b/c.jpg".
        url += QString::fromLatin1(QUrl::toPercentEncoding(segments.at(i)));
    }
    return url;
}

bool IsSilkColoursUrl(const QString& url, TLoginDomain domain)
{
    const QString baseText = Endpoints().BaseUrl(erContent, domain);
    if (baseText.isEmpty())
        return false;
    const QUrl base(baseText);
    const QUrl target(url, QUrl::StrictMode);
    // A missing port counts as 443 on both sides, so "host" and "host:443" match.
    if (!target.isValid() || target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || !target.userInfo().isEmpty() || target.hasQuery() || target.hasFragment()
        || target.host().compare(base.host(), Qt::CaseInsensitive) != 0
        || target.port(443) != base.port(443))
        return false;
    const QString path = target.path(QUrl::FullyEncoded);
    const QLatin1String prefix(SilkColoursPath);
    if (!path.startsWith(prefix))
        return false;
    // Each encoded segment is one segment of the name: a slash encoded into a
    // segment is no name SilkColoursUrl writes.
    QStringList names;
    for (const QString& segment : path.mid(prefix.size()).split(QLatin1Char('/'))) {
        const QString decoded = QUrl::fromPercentEncoding(segment.toLatin1());
        if (decoded.contains(QLatin1Char('/')))
            return false;
        names << decoded;
    }
    const QString name = names.join(QLatin1Char('/'));
    // The name is checked in its decoded form, so "%2E%2E" counts as "..". Outer blanks are
    // refused because SilkColoursUrl trims them and would never write them.
    return name == name.trimmed() && !SafeSilkSegments(name).isEmpty();
}

std::unique_ptr<TSilk> SilkFromRecord(const TRunnerMetadataRecord& record, TLoginDomain domain)
{
    auto silk = std::make_unique<TSilk>();
    silk->SelectionId = record.SelectionId;
    silk->DaysSince = record.DaysSinceLastRun;
    silk->JockeyClaim = record.JockeyClaim;
    silk->SaddleCloth = record.ClothNumber;
    silk->StallDraw = record.StallDraw;
    silk->SilksText = record.ColoursDescription;
    silk->TrainerName = record.TrainerName;
    silk->AgeWeight = FormatAgeWeight(record.Age, record.WeightUnits, record.WeightValue);
    silk->Form = record.Form;
    silk->Wearing = record.Wearing;
    // Empty when the name is refused; the other fields are filled all the same.
    silk->SilksURL = SilkColoursUrl(record.ColoursFilename, domain);
    silk->OwnerName = record.OwnerName;
    silk->JockeyName = record.JockeyName;
    silk->Colour = record.ColourType;
    silk->Sex = record.SexType;
    silk->Bred = record.Bred;
    silk->FcstPriceNum = record.ForecastPriceNumerator;
    silk->FcstPriceDenom = record.ForecastPriceDenominator;
    silk->OfficialRating = record.OfficialRating;
    return silk;
}
