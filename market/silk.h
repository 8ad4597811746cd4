#pragma once

#include <exchange/endpoints.h>

#include <QString>

#include <memory>
#include <vector>

struct TRunnerMetadataRecord;

// One race-card record of a runner, as the market's last market-data refresh
// brought it.
class TSilk {
public:
    qint32 SelectionId = 0;
    qint32 DaysSince = 0;
    qint32 JockeyClaim = 0;
    qint32 SaddleCloth = 0;
    qint32 StallDraw = 0;
    QString SilksText;
    QString TrainerName;
    QString AgeWeight;
    QString Form;
    QString Wearing;
    // Address of the colours picture; empty when the record names none.
    QString SilksURL;
    QString OwnerName;
    QString JockeyName;
    QString Colour;
    QString Sex;
    QString Bred;
    qint32 FcstPriceNum = 0;
    qint32 FcstPriceDenom = 0;
    qint32 OfficialRating = 0;
};

using TSilks = std::vector<std::unique_ptr<TSilk>>;

// Age and weight as the race card shows them: the trimmed age, then "/" when
// there is an age, then the weight. Pounds are written as stones and pounds
// ("5/9-7" for age 5 and 133 pounds, the weight rounded half to even first);
// any other unit as the number ("0.##") followed by the unit ("60.5kg").
QString FormatAgeWeight(const QString& age, const QString& weightUnits, double weight);

// The path of the colours pictures below the content host.
inline constexpr const char* SilkColoursPath = "/feeds_images/Horses/SilkColours/";

// The address of a colours picture named by exchange data: the content host
// of the login domain, the colours path and the trimmed file name. The
// exchange names pictures with a folder ("c20230728utt/00879257.jpg"): the
// name is a relative path whose segments are each percent-encoded, so a name
// such as "a?b" or "x@y:1" can never point the request at another path or
// host. Empty when the trimmed name is empty, starts with "/", has an empty,
// "." or ".." segment, holds a backslash or starts with a scheme ("https:"),
// or when the content host has no https address.
QString SilkColoursUrl(const QString& fileName, TLoginDomain domain);

// Whether `url` may be fetched as a colours picture: an https address on the
// content host (and port) of the login domain, below the colours path, with no
// user information, query or fragment, and a picture name below that path
// that SilkColoursUrl would accept. Whoever downloads a silk checks this first.
bool IsSilkColoursUrl(const QString& url, TLoginDomain domain);

// A race-card record from a decoded runner metadata record; the picture
// address for `domain`.
std::unique_ptr<TSilk> SilkFromRecord(const TRunnerMetadataRecord& record, TLoginDomain domain);
