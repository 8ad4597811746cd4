/*
 * Shows the strategy editor, the strategy picker and the message targets dialog with made-up
 * strategies. For the first two, LoadMadeUpStrategies writes strategies to a scratch folder,
 * damages one file and reads them all back into the global strategy list, so the windows show the
 * result of a real load. It has to run before either window is built. The targets dialog is given
 * its entries directly and does not touch the list.
 */
#include "screens.h"

#include <automation/actions/message_actions.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_registry.h>
#include <automation/strategy_files.h>
#include <automation/strategy_list.h>
#include <model/text_utils.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/automation/fm_popup_strategy_list.h>
#include <ui/automation/fm_strategy_list.h>
#include <ui/automation/strategy_store.h>

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// Each rule gets an email action whose subject is the rule's own name, so the rules can be told
// apart by their action as well. The caller receives a strategy that has not been saved or added
// to the global list.
std::shared_ptr<TAutoStrategy> MailStrategy(const QString& name, const QStringList& rules)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(name);
    strategy->SetNotes(QStringLiteral("Tells me when the favourite drifts."));
    for (const QString& ruleName : rules) {
        auto rule = std::make_shared<TAutoRule>(0.0);
        rule->SetRuleName(ruleName);
        rule->SetEnabled(true);
        auto action = std::make_unique<TSendEmailAction>();
        action->SetToAddr(QStringLiteral("trader@example.com"));
        action->SetSubject(ruleName);
        rule->SetAction(std::move(action));
        rule->SetStrategy(strategy);
    }
    return strategy;
}

// Made-up strategies loaded from a scratch folder (one file cut short), so
// the editor shows what the user's own would.
void LoadMadeUpStrategies()
{
    // Loading has to be able to recreate the classes found in the files, so they are registered
    // first. The email action is the only one MailStrategy uses.
    RegisterRuleModelClasses();
    RegisterRuleActionClass<TSendEmailAction>();
    if (!StrategyList())
        CreateStrategyList();
    // The list is global and outlives a screen, so it is emptied to keep a second screen from
    // showing the strategies twice.
    StrategyList()->Clear();
    QTemporaryDir data;
    // Strategy files go under the user's data folder, which this variable moves on Linux. Saving,
    // finding and loading the files must all happen before the old value is put back, or they
    // would touch the user's own strategies. The scratch folder is deleted when this function
    // returns.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    SaveStrategyFile(*MailStrategy(QStringLiteral("Drift alert"), {QStringLiteral("Favourite drifts"), QStringLiteral("Odds on")}), {});
    SaveStrategyFile(*MailStrategy(QStringLiteral("Scalp the favourite"), {QStringLiteral("Enter"), QStringLiteral("Green up")}), {});
    SaveStrategyFile(*MailStrategy(QStringLiteral("Lay the field"), {QStringLiteral("Lay all")}), {});
    const QString cut = StrategyFileName(QStringLiteral("Lay the field"));
    QByteArray text = LoadBytesFromFile(cut);
    // Keeps only the bytes before the first "ToAddr", so the file breaks off inside the email
    // action. This relies on that word being present in the saved text.
    SaveBytesToFile(text.left(text.indexOf("ToAddr")), cut);
    LoadAllStrategies();
    qputenv("XDG_DATA_HOME", saved);
}

QWidget* Editor()
{
    LoadMadeUpStrategies();
    auto* holder = new TRaceHolder(nullptr);
    // Unlike the rule screens, this one still opens when the race could not be loaded, just
    // without a market.
    auto* form = new TStrategyListForm(holder->Race.Loaded() ? holder->Race.Market() : nullptr, {});
    // The race pumps events as it goes: never inside the window's deletion.
    QObject::connect(form, &QObject::destroyed, holder, &QObject::deleteLater);
    form->FillList(-1);
    // One copy with unsaved notes.
    form->lvStrategies->setCurrentRow(1);
    // Added while row 1 is current, so the edit belongs to that strategy. Going back to row 0
    // afterwards shows an unchanged strategy next to one with unsaved changes.
    form->meNotes->appendPlainText(QStringLiteral("Only before the off."));
    form->lvStrategies->setCurrentRow(0);
    form->resize(900, 520);
    return form;
}

QWidget* Picker()
{
    LoadMadeUpStrategies();
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("Strategy picker"));
    auto* layout = new QVBoxLayout(window);
    auto* anchor = new QPushButton(QStringLiteral("Strategy"), window);
    layout->addWidget(anchor);
    layout->addStretch(1);
    window->resize(320, 240);
    // The popup's own content, laid into the window for the picture.
    auto* popup = new TPopupStrategyListForm(anchor, {}, [](bool& ready) { ready = false; });
    // Clears the popup window type, so that once it has a parent it is laid out as an ordinary
    // child instead of opening as a window of its own.
    popup->setWindowFlags(Qt::Widget);
    popup->setParent(window);
    // Index 1 puts it between the button and the stretch added earlier. Both have a stretch factor
    // of 1 and share the spare height.
    layout->insertWidget(1, popup, 1);
    return window;
}

// One entry is a mail target and the other a Telegram target, so both kinds of message appear in
// the dialog. The strategy and rule names repeat those in LoadMadeUpStrategies, but only as text.
QWidget* Targets()
{
    return new TMessageTargetsDialog({{QString(), QStringLiteral("Drift alert"), QStringLiteral("Favourite drifts"),
                                          MailMessageTarget(QStringLiteral("boss@example.com"))},
        {QString(), QStringLiteral("Scalp the favourite"), QStringLiteral("Green up"),
            TelegramMessageTarget(QStringLiteral("123456789"))}});
}

const TScreenRegistrar EditorScreen("strategy_editor", Editor);
const TScreenRegistrar PickerScreen("strategy_picker", Picker);
const TScreenRegistrar TargetsScreen("strategy_message_targets", Targets);

} // namespace
