#pragma once

#include <model/product_info.h>

#include <QString>

#include <memory>
#include <vector>

// The version-information service's answer: which version is current, whether
// the running one may still be used, and what changed on the way to the
// latest.

// The message of the abort raised for an answer that is not XML.
inline constexpr char SVerInfoNotXml[]
    = "Operation aborted: the version information is not an XML document.";

// One line of a version's change list.
class TVerChange {
public:
    QString ChangeInfo;
};

// A list of change lines, in order.
class TVerChanges {
public:
    TVerChange& Add();
    TVerChange& Insert(int index);
    int Count() const { return static_cast<int>(FItems.size()); }
    TVerChange& Item(int index) { return FItems.at(static_cast<std::size_t>(index)); }
    const TVerChange& Item(int index) const { return FItems.at(static_cast<std::size_t>(index)); }
    void Clear() { FItems.clear(); }

private:
    std::vector<TVerChange> FItems;
};

// A version between the running one and the latest, with its changes.
class TVersion {
public:
    QString VerNumber;
    TVerChanges Changes;
};

class TVersions {
public:
    TVersion& Add();
    TVersion& Insert(int index);
    int Count() const { return static_cast<int>(FItems.size()); }
    TVersion& Item(int index) { return FItems.at(static_cast<std::size_t>(index)); }
    const TVersion& Item(int index) const { return FItems.at(static_cast<std::size_t>(index)); }
    void Clear() { FItems.clear(); }

private:
    std::vector<TVersion> FItems;
};

class TVerInfo {
public:
    QString CurrVerNum;
    // "ENABLED" or "ACTIVE" (exact case) leave the running version usable.
    QString CurrVerStatus;
    QString LatestVerNum;
    QString LatestVerAppUrl;
    QString LatestVerUpdUrl;
    QString LatestVerRelDate;
    TVerChanges LatestVerChanges;
    // Newest first, as the service lists them.
    TVersions EarliestVersions;

    bool CurrVerEnabled() const;
};

// A version text as a whole number: the decimal value (point or comma) x 100,
// rounded; 0 for a text that is not a number. "5.14" is 514.
int VersionToInt(const QString& text);

// True when the text begins with "<?xml", whatever the letter case.
bool StartsWithXmlDeclaration(const QString& text);

// Parses the service's answer. A text that is not XML raises EAbort
// (SVerInfoNotXml); a malformed document raises Exception with the parser's
// message. A document without a top-level "verinfo" gives empty fields.
std::unique_ptr<TVerInfo> ParseVerInfo(const QString& text);
