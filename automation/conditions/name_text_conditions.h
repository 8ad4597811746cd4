#pragma once

#include <automation/conditions/condition_base.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

// Whether a name (the market's full name, a selection's, the competition's)
// contains any of a list of texts, or none of them.

inline constexpr char SCondNoTextToFind[] = "The text to find is not specified.";

// The texts to look for, shared by the three conditions: the lines as set,
// and the trimmed lines, also upper-cased, worked out once per change of the
// lines (checks run on a strategy's thread while the editor may set them).
class TNameTexts {
public:
    TNameTexts();

    QStringList Lines() const;
    void SetLines(const QStringList& lines);

    // The lines, joined by line breaks and trimmed, hold nothing.
    bool IsBlank() const;
    // Whether `name` contains one of the non-blank lines.
    bool Found(const QString& name, bool caseSensitive) const;
    // "'a'", "'a', 'b'" or "'a', 'b', ..." from the first two lines.
    QString ListText() const;

private:
    struct TPrepared {
        QStringList Lines;
        QStringList Trimmed; // blank lines left out
        QStringList Upper;   // the same, upper-cased
        bool Blank = true;
    };
    mutable std::mutex FLock;
    std::shared_ptr<const TPrepared> FPrepared;

    std::shared_ptr<const TPrepared> Prepared() const;
};

// The check the three share: raises SCondNoTextToFind for blank lines, writes
// the debug text and applies Exclude.
bool MatchNameTexts(TMarketCondition& condition, const TNameTexts& texts, const QString& name, bool caseSensitive,
    bool exclude);
// "<lead> CONTAINS any of [..]." or "DOESN'T CONTAIN", and the case note.
QString NameTextsDisplay(const QString& containsFormat, const QString& excludeFormat, const TNameTexts& texts,
    bool caseSensitive, bool exclude);

class TMarketNameTextCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(bool CaseSensitive READ CaseSensitive WRITE SetCaseSensitive)
    Q_PROPERTY(bool Exclude READ Exclude WRITE SetExclude)
    // Older files only: moved into Lines on loading.
    Q_PROPERTY(QString Text READ Text WRITE SetText STORED false)
    Q_CLASSINFO("default:CaseSensitive", "False")
    Q_CLASSINFO("default:Exclude", "False")
public:
    QStringList Lines() const { return FTexts.Lines(); }
    void SetLines(const QStringList& value) { FTexts.SetLines(value); }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value) { FCaseSensitive = value; }
    bool Exclude() const { return FExclude; }
    void SetExclude(bool value) { FExclude = value; }
    QString Text() const { return FText; }
    void SetText(const QString& value) { FText = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void Loaded() override;

private:
    TNameTexts FTexts;
    bool FCaseSensitive = false;
    bool FExclude = false;
    QString FText;
};

class TSelectionNameTextCondition : public TSelectionCondition {
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(bool CaseSensitive READ CaseSensitive WRITE SetCaseSensitive)
    Q_PROPERTY(bool Exclude READ Exclude WRITE SetExclude)
    Q_PROPERTY(QString Text READ Text WRITE SetText STORED false)
    Q_CLASSINFO("default:CaseSensitive", "False")
    Q_CLASSINFO("default:Exclude", "False")
public:
    QStringList Lines() const { return FTexts.Lines(); }
    void SetLines(const QStringList& value) { FTexts.SetLines(value); }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value) { FCaseSensitive = value; }
    bool Exclude() const { return FExclude; }
    void SetExclude(bool value) { FExclude = value; }
    QString Text() const { return FText; }
    void SetText(const QString& value) { FText = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void Loaded() override;

private:
    TNameTexts FTexts;
    bool FCaseSensitive = false;
    bool FExclude = false;
    QString FText;
};

class TCompNameTextCondition : public TMarketCondition {
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(bool CaseSensitive READ CaseSensitive WRITE SetCaseSensitive)
    Q_PROPERTY(bool Exclude READ Exclude WRITE SetExclude)
    Q_CLASSINFO("default:CaseSensitive", "False")
    Q_CLASSINFO("default:Exclude", "False")
public:
    QStringList Lines() const { return FTexts.Lines(); }
    void SetLines(const QStringList& value) { FTexts.SetLines(value); }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value) { FCaseSensitive = value; }
    bool Exclude() const { return FExclude; }
    void SetExclude(bool value) { FExclude = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;

private:
    TNameTexts FTexts;
    bool FCaseSensitive = false;
    bool FExclude = false;
};

inline constexpr char MarketNameTextConditionFrameClass[] = "TMarketNameTextConditionFrame";
inline constexpr char SelectionNameTextConditionFrameClass[] = "TSelectionNameTextConditionFrame";
inline constexpr char CompNameTextConditionFrameClass[] = "TCompNameTextConditionFrame";
