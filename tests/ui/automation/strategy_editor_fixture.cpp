/*
 * Gives a test its own strategies folder and global strategy list, and builds strategies to use
 * with them. The constructor registers the classes before it empties the folder and rebuilds the
 * list. The destructor goes the other way: it closes the editor while the list still exists, then
 * frees the list and deletes the folder. WriteStrategy puts a strategy on disk, while
 * MakeMailStrategy returns one in memory.
 */
#include <tests/ui/automation/strategy_editor_fixture.h>

#include <automation/actions/message_actions.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_registry.h>
#include <automation/strategy_files.h>
#include <automation/strategy_list.h>
#include <model/secret_store.h>
#include <tests/ui/automation/rules_panel_fixture.h>
#include <ui/automation/fm_strategy_list.h>
#include <ui/automation/strategy_store.h>
#include <ui/controls/message_dlg.h>

#include <QCoreApplication>
#include <QDir>

TStrategyFolderScope::TStrategyFolderScope()
{
    RegisterRuleModelClasses();
    RegisterRulesPanelClasses();
    RegisterRuleActionClass<TSendEmailAction>();
    SetSecretStore(nullptr);
    QDir(StrategiesFolder()).removeRecursively();
    QDir().mkpath(StrategiesFolder());
    FreeStrategyList();
    CreateStrategyList();
}

TStrategyFolderScope::~TStrategyFolderScope()
{
    if (TStrategyListForm* editor = StrategyEditor()) {
        // Whatever the test left unsaved is dropped.
        const TScopedMessageBoxHandler answer(mrNo);
        editor->close();
    }
    // A widget released with deleteLater would otherwise outlive the list freed below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetStrategyFileDialogs({});
    FreeStrategyList();
    QDir(StrategiesFolder()).removeRecursively();
}

void TStrategyFolderScope::WriteStrategy(const QString& name, const QStringList& ruleNames)
{
    const std::shared_ptr<TAutoStrategy> strategy = MakePanelStrategy(ruleNames);
    strategy->SetStrategyName(name);
    SaveStrategyFile(*strategy, {});
}

QStringList TStrategyFolderScope::Files()
{
    // Subfolders and hidden files are listed too, so a test comparing names also notices stray
    // leftovers.
    return QDir(StrategiesFolder()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString TStrategyFolderScope::PathOf(const QString& fileName)
{
    return QDir(StrategiesFolder()).filePath(fileName);
}

std::shared_ptr<TAutoStrategy> MakeMailStrategy(const QString& name, const QString& address)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(name);
    auto rule = std::make_shared<TAutoRule>(0.0);
    rule->SetRuleName(QStringLiteral("Mail me"));
    auto action = std::make_unique<TSendEmailAction>();
    action->SetToAddr(address);
    rule->SetAction(std::move(action));
    // The local rule pointer ends with this function, so the returned strategy has its rule only
    // through this link.
    rule->SetStrategy(strategy);
    return strategy;
}
