/*
 * Turns the service's XML text into a TVerInfo. ParseVerInfo checks the beginning, cuts out a
 * document type declaration and then walks the document with one stream reader that the helpers
 * share. Each helper is entered on a start element and leaves the reader on the matching end
 * element, so the caller's loop can go on with the next sibling. Errors stay in the reader, end
 * the loops and are raised once at the end.
 */
#include "ver_info.h"

#include <model/exception.h>

#include <QXmlStreamReader>

#include <cmath>

// The reference holds only until the list next grows or is cleared, since the vector may move its
// items.
TVerChange& TVerChanges::Add()
{
    return FItems.emplace_back();
}

TVerChange& TVerChanges::Insert(int index)
{
    // The index must lie between 0 and Count(), where Count() appends. It is not checked here,
    // unlike in Item, where at() throws.
    return *FItems.emplace(FItems.begin() + index);
}

TVersion& TVersions::Add()
{
    return FItems.emplace_back();
}

TVersion& TVersions::Insert(int index)
{
    return *FItems.emplace(FItems.begin() + index);
}

bool TVerInfo::CurrVerEnabled() const
{
    // An empty or missing status counts as not enabled.
    return CurrVerStatus == QLatin1String("ENABLED") || CurrVerStatus == QLatin1String("ACTIVE");
}

int VersionToInt(const QString& text)
{
    QString number = text.trimmed();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > 2.0e7)
        return 0;
    // Rounding matters because many decimals have no exact binary form: 4.35 x 100 comes out just
    // under 435, and a plain cast would give 434.
    return static_cast<int>(std::lround(value * 100.0));
}

bool StartsWithXmlDeclaration(const QString& text)
{
    // Only the first five characters count, so a blank line or a space before the declaration
    // makes the test fail.
    return text.left(5).toLower() == QLatin1String("<?xml");
}

namespace {

// The text of every child element of the reader's current element, in order;
// the children's names do not matter.
void ReadChanges(QXmlStreamReader& xml, TVerChanges& changes)
{
    // readNextStartElement returns false at the parent's end tag and also on an error, which ends
    // the loop either way. Markup nested in a change line is reduced to its text instead of
    // raising an error.
    while (xml.readNextStartElement())
        changes.Add().ChangeInfo = xml.readElementText(QXmlStreamReader::IncludeChildElements);
}

void ReadEarliestVersion(QXmlStreamReader& xml, TVersion& version)
{
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("vn"))
            version.VerNumber = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else if (xml.name() == QLatin1String("changes"))
            ReadChanges(xml, version.Changes);
        else
            xml.skipCurrentElement();
    }
}

// `latest` selects which names are known, because both elements have a "vn" that goes to different
// fields. A repeated field overwrites the earlier value, while repeated "changes" add to the list.
void ReadVersionFields(QXmlStreamReader& xml, TVerInfo& info, bool latest)
{
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (latest && name == QLatin1String("changes")) {
            ReadChanges(xml, info.LatestVerChanges);
            continue;
        }
        QString* target = nullptr;
        if (!latest && name == QLatin1String("vn"))
            target = &info.CurrVerNum;
        else if (!latest && name == QLatin1String("status"))
            target = &info.CurrVerStatus;
        else if (latest && name == QLatin1String("vn"))
            target = &info.LatestVerNum;
        else if (latest && name == QLatin1String("app_url"))
            target = &info.LatestVerAppUrl;
        else if (latest && name == QLatin1String("upd_url"))
            target = &info.LatestVerUpdUrl;
        else if (latest && name == QLatin1String("releasedate"))
            target = &info.LatestVerRelDate;
        if (target)
            *target = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else
            xml.skipCurrentElement();
    }
}

void ReadVerInfo(QXmlStreamReader& xml, TVerInfo& info)
{
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == QLatin1String("currversion")) {
            ReadVersionFields(xml, info, false);
        } else if (name == QLatin1String("latestversion")) {
            ReadVersionFields(xml, info, true);
        } else if (name == QLatin1String("earliestversions")) {
            // Each child counts as a version whatever its name, even one without content. The
            // reference from Add() stays valid during the call because only the version's own
            // change list grows there.
            while (xml.readNextStartElement())
                ReadEarliestVersion(xml, info.EarliestVersions.Add());
        } else {
            xml.skipCurrentElement();
        }
    }
}

} // namespace

std::unique_ptr<TVerInfo> ParseVerInfo(const QString& text)
{
    if (!StartsWithXmlDeclaration(text))
        throw EAbort(QString::fromLatin1(SVerInfoNotXml));
    QString document = text;
    // A document type declaration could pull in outside entities; the
    // answer never needs one.
    const qsizetype doctype = document.indexOf(QLatin1String("<!DOCTYPE"), 0, Qt::CaseInsensitive);
    if (doctype >= 0) {
        const qsizetype end = document.indexOf(QLatin1Char('>'), doctype);
        // The closing bracket is removed too, hence the + 1: a declaration from 22 to 40 is 19
        // characters. Without a closing bracket everything from the declaration on goes.
        document.remove(doctype, end < 0 ? document.size() - doctype : end - doctype + 1);
    }
    auto info = std::make_unique<TVerInfo>();
    QXmlStreamReader xml(document);
    // The root is the document's one top-level element; "verinfo" is read
    // wherever it stands among the top-level nodes.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("verinfo"))
                ReadVerInfo(xml, *info);
            else
                xml.skipCurrentElement();
        }
    }
    // An error also makes atEnd() true, so this one check covers the nested readers too. The
    // half-filled result is released when the exception leaves.
    if (xml.hasError())
        throw Exception(QStringLiteral("Invalid version information (line %1, column %2): %3")
                            .arg(xml.lineNumber())
                            .arg(xml.columnNumber())
                            .arg(xml.errorString()));
    return info;
}
