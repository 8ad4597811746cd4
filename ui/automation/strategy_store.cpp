/*
 * Loads the strategies into the global list, keeps what went wrong, and decides which strategy
 * names are free. The load report lives in one process-wide object that loading replaces, the
 * getter exposes and ClearReportedTargets trims. The new, clone and import names come from one
 * search that tries numbered candidates against StrategyNameTaken, which the rename check uses as
 * well.
 */
#include <ui/automation/strategy_store.h>

#include <automation/auto_strategy.h>
#include <automation/strategy_list.h>

#include <QFileInfo>

namespace {

TStrategyLoadReport& Report()
{
    static TStrategyLoadReport report;
    return report;
}

// The file a name would be saved as, folded for comparing; empty for a name
// that has no file.
QString FileKey(const QString& name)
{
    try {
        return StrategyFileBaseName(name).toCaseFolded();
    } catch (const EStrategyFileError&) {
        return {};
    }
}

// The first of candidate(1), candidate(2), ... that no shown strategy has.
template <class F> QString FirstFreeName(const QStringList& shown, F&& candidate)
{
    // Counts up from 1 and stops at the first free name, so a gap is reused: with "Untitled #1"
    // and "Untitled #3" shown, n = 2 wins.
    for (int n = 1;; ++n) {
        const QString name = candidate(n);
        if (!StrategyNameTaken(name, shown))
            return name;
    }
}

} // namespace

TStrategyLoadReport LoadAllStrategies()
{
    TLoadedStrategies loaded = LoadStrategiesFolder();
    // Without a global list the loaded strategies are let go, yet the report below is still kept.
    if (TStrategyList* list = StrategyList())
        for (const std::shared_ptr<TAutoStrategy>& strategy : loaded.Strategies)
            list->Add(strategy);
    Report() = {std::move(loaded.Errors), std::move(loaded.UnconfirmedTargets)};
    // Returned by value, so a later ClearReportedTargets leaves the caller's copy as it was.
    return Report();
}

const TStrategyLoadReport& StrategyLoadReport() { return Report(); }

void ClearReportedTargets() { Report().UnconfirmedTargets.clear(); }

QString StrategyLoadErrorsText(const std::vector<TStrategyFileError>& errors)
{
    QStringList lines;
    for (const TStrategyFileError& error : errors) {
        QString where = QFileInfo(error.FileName).fileName();
        if (error.Line > 0)
            where += QStringLiteral(", line %1").arg(error.Line);
        lines.append(QStringLiteral("%1: %2").arg(where, error.Message));
    }
    if (lines.isEmpty())
        return {};
    return QStringLiteral("Some strategy files could not be read whole:\n\n") + lines.join(QLatin1Char('\n'));
}

std::shared_ptr<TAutoStrategy> FindStrategyById(const TStrategyList* list, int id)
{
    return list ? list->FindById(id) : nullptr;
}

// ---- Names ------------------------------------------------------------------------

bool StrategyNameTaken(const QString& name, const QStringList& shown)
{
    // An empty key means the name makes no file; the file test is then skipped and the plain name
    // test decides.
    const QString key = FileKey(name);
    for (const QString& other : shown) {
        if (other.compare(name, Qt::CaseInsensitive) == 0)
            return true;
        // Two names that make one file would overwrite each other.
        if (!key.isEmpty() && FileKey(other) == key)
            return true;
    }
    return false;
}

QString NewStrategyName(const QStringList& shown)
{
    return FirstFreeName(shown, [](int n) -> QString { return QStringLiteral("Untitled #%1").arg(n); });
}

QString CloneStrategyName(const QString& name, const QStringList& shown)
{
    return FirstFreeName(shown, [&name](int n) -> QString {
        return (n == 1 ? QStringLiteral("Copy of") : QStringLiteral("Copy (%1) of").arg(n))
            + QLatin1Char(' ') + name;
    });
}

QString ImportStrategyName(const QString& name, const QStringList& shown)
{
    const QString trimmed = name.trimmed();
    return FirstFreeName(shown, [&trimmed](int n) -> QString {
        if (n == 1)
            return trimmed;
        // An empty name gets no leading blank: its second candidate is "(2)", while "Lay" yields
        // "Lay (2)".
        return trimmed + (trimmed.isEmpty() ? QString() : QStringLiteral(" "))
            + QStringLiteral("(%1)").arg(n);
    });
}

QString ExportStrategyFileName(const QString& name)
{
    QString blankless = name;
    blankless.remove(QLatin1Char(' '));
    QString fileName;
    try {
        fileName = StrategyFileBaseName(blankless);
    } catch (const EStrategyFileError&) {
        return {};
    }
    return fileName.remove(QLatin1String(StrategyFileExtension));
}

void CheckStrategyRename(const QString& name, const QStringList& others)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw EStrategyFileError(QString::fromLatin1(SStrategyNameEmpty));
    // Called for its exception alone: StrategyNameTaken swallows that error, so a name that can
    // make no file has to be stopped here.
    StrategyFileBaseName(trimmed);
    if (StrategyNameTaken(trimmed, others))
        throw EStrategyFileError(QString::fromLatin1(SStrategyNameExists));
}

// ---- Notices --------------------------------------------------------------------------

TStrategyNotices::TStrategyNotices(QObject* parent)
    : QObject(parent)
{
}

TStrategyNotices* StrategyNotices()
{
    static TStrategyNotices notices;
    return &notices;
}
