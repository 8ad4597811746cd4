#pragma once

#include <automation/conditions/condition_base.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class TMarketInfo;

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

// The settings the three share, and their check once the name is known.
class TNameTextSettings {
public:
    QStringList Lines() const { return FTexts.Lines(); }
    void SetLines(const QStringList& value) { FTexts.SetLines(value); }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value) { FCaseSensitive = value; }
    bool Exclude() const { return FExclude; }
    void SetExclude(bool value) { FExclude = value; }
    // The single text of older files, moved into Lines by Loaded.
    QString Text() const { return FText; }
    void SetText(const QString& value) { FText = value; }

protected:
    // Raises SCondNoTextToFind for blank lines.
    void CheckTexts() const;
    // Whether the condition holds for `name`; writes the debug text.
    bool MatchName(TMarketCondition& condition, const QString& name) const;
    // The format for CONTAINS or DOESN'T CONTAIN, filled with `lead` (when
    // not empty) and the lines, and the case note.
    QString NameDisplay(const QString& containsFormat, const QString& excludeFormat, const QString& lead = {}) const;
    // Older files: a text without lines becomes the one line.
    void MoveOldText();
    // The check of a name of the market's information.
    bool CheckInfoName(TMarketCondition& condition, QString (*name)(const TMarketInfo&)) const;

private:
    TNameTexts FTexts;
    bool FCaseSensitive = false;
    bool FExclude = false;
    QString FText;
};

class TMarketNameTextCondition : public TMarketCondition, public TNameTextSettings {
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(bool CaseSensitive READ CaseSensitive WRITE SetCaseSensitive)
    Q_PROPERTY(bool Exclude READ Exclude WRITE SetExclude)
    // Older files only: moved into Lines on loading.
    Q_PROPERTY(QString Text READ Text WRITE SetText STORED false)
    Q_CLASSINFO("default:CaseSensitive", "False")
    Q_CLASSINFO("default:Exclude", "False")
public:
    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void Loaded() override;
};

class TSelectionNameTextCondition : public TSelectionCondition, public TNameTextSettings {
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(bool CaseSensitive READ CaseSensitive WRITE SetCaseSensitive)
    Q_PROPERTY(bool Exclude READ Exclude WRITE SetExclude)
    Q_PROPERTY(QString Text READ Text WRITE SetText STORED false)
    Q_CLASSINFO("default:CaseSensitive", "False")
    Q_CLASSINFO("default:Exclude", "False")
public:
    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void Loaded() override;
};

class TCompNameTextCondition : public TMarketCondition, public TNameTextSettings {
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(bool CaseSensitive READ CaseSensitive WRITE SetCaseSensitive)
    Q_PROPERTY(bool Exclude READ Exclude WRITE SetExclude)
    Q_CLASSINFO("default:CaseSensitive", "False")
    Q_CLASSINFO("default:Exclude", "False")
public:
    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
};

inline constexpr char MarketNameTextConditionFrameClass[] = "TMarketNameTextConditionFrame";
inline constexpr char SelectionNameTextConditionFrameClass[] = "TSelectionNameTextConditionFrame";
inline constexpr char CompNameTextConditionFrameClass[] = "TCompNameTextConditionFrame";
