#pragma once

#include <automation/strategy_files.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TAutoStrategy;
class TStrategyList;

// The program's strategies on disk and in the global list: loading at
// start-up with its report, lookups, the names the editor gives, and the
// notice that a strategy was removed. User-interface thread only.

// What the start-up load found wrong: files that could not be read whole
// and actions sending to targets this computer has not confirmed.
struct TStrategyLoadReport {
    std::vector<TStrategyFileError> Errors;
    std::vector<TUnconfirmedTarget> UnconfirmedTargets;
};

// Fills the global list from the strategies folder and keeps the report.
TStrategyLoadReport LoadAllStrategies();
// The report of the last LoadAllStrategies.
const TStrategyLoadReport& StrategyLoadReport();
// The targets of the report have been asked about.
void ClearReportedTargets();
// The errors as one text for the user ("" when none).
QString StrategyLoadErrorsText(const std::vector<TStrategyFileError>& errors);

// The first strategy of the list with that Id; null when none (or no list).
std::shared_ptr<TAutoStrategy> FindStrategyById(const TStrategyList* list, int id);

// ---- Names ------------------------------------------------------------------
inline constexpr char SStrategyNameEmpty[] = "Strategy name should not be empty.";
inline constexpr char SStrategyNameExists[]
    = "A strategy with that name already exists. Please change the strategy name.";

// Whether `name` clashes with one of `shown`: the same name without regard
// to case, or the same file name.
bool StrategyNameTaken(const QString& name, const QStringList& shown);
// "Untitled #n" with the smallest free n >= 1.
QString NewStrategyName(const QStringList& shown);
// "Copy of <name>", then "Copy (n) of <name>" for n = 2, 3, ...
QString CloneStrategyName(const QString& name, const QStringList& shown);
// The trimmed name, then "<name> (n)" for n = 2, 3, ...
QString ImportStrategyName(const QString& name, const QStringList& shown);
// The file name (without ".vx") the export suggests: no blanks.
QString ExportStrategyFileName(const QString& name);
// Checks a new name given to `current` of the shown ones; raises
// EStrategyFileError with the message to show.
void CheckStrategyRename(const QString& name, const QStringList& others);

// ---- Notices ----------------------------------------------------------------
// The process-wide notices of the strategies. Receivers compare the pointer
// only: the strategy is gone when StrategyRemoved arrives.
class TStrategyNotices : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStrategyNotices)
public:
    explicit TStrategyNotices(QObject* parent = nullptr);

signals:
    void StrategyRemoved(const TAutoStrategy* strategy);
};

TStrategyNotices* StrategyNotices();
