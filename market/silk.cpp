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
        const auto pounds = static_cast<qint64>(rounded);
        result += QString::number(pounds / 14) + QLatin1Char('-') + QString::number(pounds % 14);
    } else {
        result += FormatDecimal2(weight) + weightUnits;
    }
    return result;
}

QString SilkColoursUrl(const QString& fileName, TLoginDomain domain)
{
    const QString name = fileName.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return {};
    const QString base = Endpoints().BaseUrl(erContent, domain);
    if (base.isEmpty())
        return {};
    return base + QLatin1String(SilkColoursPath) + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

bool IsSilkColoursUrl(const QString& url, TLoginDomain domain)
{
    const QString baseText = Endpoints().BaseUrl(erContent, domain);
    if (baseText.isEmpty())
        return false;
    const QUrl base(baseText);
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || !target.userInfo().isEmpty() || target.hasQuery() || target.hasFragment()
        || target.host().compare(base.host(), Qt::CaseInsensitive) != 0
        || target.port(443) != base.port(443))
        return false;
    const QString path = target.path(QUrl::FullyEncoded);
    const QLatin1String prefix(SilkColoursPath);
    if (!path.startsWith(prefix))
        return false;
    const QString segment = path.mid(prefix.size());
    const QString decoded = QUrl::fromPercentEncoding(segment.toLatin1());
    return !segment.isEmpty() && !segment.contains(QLatin1Char('/')) && !decoded.contains(QLatin1Char('/'))
           && !decoded.contains(QLatin1Char('\\')) && decoded != QLatin1String(".")
           && decoded != QLatin1String("..");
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
