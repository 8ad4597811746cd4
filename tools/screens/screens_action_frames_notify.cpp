/*
 * Builds pictures of the rule editor with message, sound and variable actions, and of two windows
 * that stand alone: the message variables and the list of Telegram chats. Each static registrar
 * stores a builder that runs later. ActionPage makes the recorded race with one rule, opens the
 * editor, fills a new action, gives it to the rule and loads the rule. Two builders then write
 * into a label of the finished page, to show the outcome of a request or a test that was not run.
 */
#include "screens.h"

#include <automation/actions/message_actions.h>
#include <automation/actions/set_var_actions.h>
#include <automation/actions/sound_display_actions.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_idents.h>
#include <automation/rule_registry.h>
#include <automation/actions/action_registry.h>
#include <automation/conditions/condition_registry.h>
#include <model/date_time.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/automation/action_frames/set_var_action_frames.h>
#include <ui/automation/fm_avail_telegram_chats.h>
#include <ui/automation/fm_edit_rule.h>
#include <ui/automation/fm_msg_variables.h>
#include <ui/automation/frame_registry.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <memory>
#include <stdexcept>

namespace {

// The recorded race and a rule on it, alive as long as the window.
class TRaceRule : public QObject {
public:
    // The parent may be null, as in ActionPage, which has to make this object before the window
    // that will own it. Throws if the recorded race cannot be loaded.
    explicit TRaceRule(QObject* parent)
        : QObject(parent)
    {
        RegisterRuleModelClasses();
        RegisterRuleActions();
        RegisterRuleConditions();
        RegisterRuleEditorFrames();
        if (!Race.Loaded())
            throw std::runtime_error(Race.Error().toStdString());
        // Strategy and rule are made here rather than in initializers, so they come after the
        // registrations and the check of the race.
        Strategy = std::make_shared<TAutoStrategy>();
        Strategy->SetStrategyName(QStringLiteral("Alerts"));
        Strategy->SetDesignTime(true);
        Strategy->SetMarket(Race.Market());
        // A fixed moment, 14 June 2017 at 18:40, so that this value does not change from one run
        // to the next.
        Rule = std::make_shared<TAutoRule>(EncodeDateTime(2017, 6, 14, 18, 40, 0, 0));
        Rule->SetRuleName(QStringLiteral("Tell me"));
        Rule->SetEnabled(true);
        Rule->SetMarket(Race.Market());
        Rule->SetStrategy(Strategy);
    }

    TRecordedRace Race;
    // Strategy and rule are held here because the editor is given only a raw pointer to the rule.
    std::shared_ptr<TAutoStrategy> Strategy;
    std::shared_ptr<TAutoRule> Rule;
};

// The rule editor on its "Action" page with the action `fill` sets up.
template <typename TAction> QWidget* ActionPage(const std::function<void(TAction&)>& fill)
{
    // The editor lists the actions registered when it is made.
    auto* holder = new TRaceRule(nullptr);
    auto* form = new TEditRuleForm;
    // The form did not exist when the holder was made, so ownership is settled only now. From here
    // on, deleting the form also frees the race and the rule.
    holder->setParent(form);
    auto action = std::make_unique<TAction>();
    fill(*action);
    holder->Rule->SetAction(std::move(action));
    // Comes after SetAction, so that the editor finds the filled action on the rule.
    form->LoadRule(holder->Rule.get(), false);
    form->pcMain->setCurrentIndex(1);
    // Tall enough to show the whole frame.
    form->resize(640, 940);
    return form;
}

const TScreenRegistrar beep("ActionFrames-beep", [] {
    return ActionPage<TBeepAction>([](TBeepAction& a) {
        a.SetFrequency(880);
        a.SetDuration(250);
    });
});

const TScreenRegistrar sound("ActionFrames-sound", [] {
    return ActionPage<TPlaySoundAction>(
        [](TPlaySoundAction& a) { a.SetSoundFn(QStringLiteral("/home/trader/Sound/matched.wav")); });
});

const TScreenRegistrar email("ActionFrames-email", [] {
    return ActionPage<TSendEmailAction>([](TSendEmailAction& a) {
        // Made-up account data, since all of it may end up in a picture. The example.com domain is
        // reserved for documentation and belongs to no real mail service.
        a.SetHost(QStringLiteral("smtp.example.com"));
        a.SetPort(587);
        a.SetUseSSL(true);
        a.SetUser(QStringLiteral("trader"));
        a.SetPass(QStringLiteral("secret"));
        a.SetFromName(QStringLiteral("Skelvor"));
        a.SetFromAddr(QStringLiteral("alerts@example.com"));
        a.SetToAddr(QStringLiteral("someone.new@example.com"));
        // The {$...} names are passed on as plain text. Nothing here replaces them, so the page is
        // given the template and not a finished message.
        a.SetSubject(QStringLiteral("{$MARKET_NAME}: {$MARKET_STATUS}"));
        a.SetText(QStringLiteral("P/L {$MARKET_PL} on {$EVENT_NAME} at {$CURRENT_TIME}."));
    });
});

const TScreenRegistrar telegram("ActionFrames-telegram", [] {
    QWidget* form = ActionPage<TMarketSendTelegramMsgAction>([](TMarketSendTelegramMsgAction& a) {
        a.SetChatId(QStringLiteral("-1001234567890"));
        a.SetText(QStringLiteral("{$MARKET_NAME} is {$MARKET_STATUS}"));
    });
    // As after a request the bot could not answer.
    if (auto* error = form->findChild<QLabel*>(QStringLiteral("lbError"))) {
        // The message is not part of the action, so it is written into the label after the page is
        // built. If the frame has no label of that name, the picture is made without it.
        error->setText(QStringLiteral("Error: No chats detected. Please send a message to your Telegram Bot "
                                      "or add (or re-add) it to a Telegram Group."));
        // The window is not on screen yet. This marks the label as visible, and it appears
        // together with its window.
        error->setVisible(true);
    }
    return form;
});

const TScreenRegistrar setVarExpression("ActionFrames-setvar-expression", [] {
    return ActionPage<TMarketSetVarAction>([](TMarketSetVarAction& a) {
        a.SetVarName(QStringLiteral("FavPrice"));
        a.SetExpression(QStringLiteral("BO1(1) * 1.02"));
        a.ExprSelSorting()->SetSortBy(sbBackOdds);
        a.SetVarScope(vsEvent);
    });
});

const TScreenRegistrar setVarSelection("ActionFrames-setvar-selection", [] {
    return ActionPage<TMarketSetVarAction>([](TMarketSetVarAction& a) {
        a.SetVarName(QStringLiteral("my var"));
        // This variable holds a selection, so SelectionIdent is filled here instead of an
        // expression.
        a.SetVarType(TVarType::vtSelection);
        a.SelectionIdent()->SetIdentKind(ikByPosLTP);
        a.SelectionIdent()->SetPos(1);
    });
});

const TScreenRegistrar setVarSE("ActionFrames-setvar-selexpr", [] {
    QWidget* form = ActionPage<TMarketSetVarSEAction>([](TMarketSetVarSEAction& a) {
        a.SetVarName(QStringLiteral("Edge"));
        a.SetSelExpr(QStringLiteral("(BO1 + LO1) / 2"));
        a.SelectionIdent()->SetIdentKind(ikByPosLTP);
        a.SelectionIdent()->SetPos(1);
    });
    // As after a test.
    if (auto* result = form->findChild<QLabel*>(QStringLiteral("lbRes"))) {
        // Fixed text: the number is not worked out from the expression above, so changing one does
        // not change the other.
        result->setText(QStringLiteral("Test is OK! Formula Result: 3.1275"));
        result->setVisible(true);
    }
    return form;
});

const TScreenRegistrar msgVariables("ActionFrames-msg-variables", [] { return new TMsgVariablesForm; });

const TScreenRegistrar chats("ActionFrames-telegram-chats", [] {
    auto* form = new TAvailTelegramChatsForm;
    // One row for each of three chat types. The ids follow Telegram's convention: negative for
    // groups and supergroups, positive for private chats.
    form->SetChats({{QStringLiteral("-1001234567890"), QStringLiteral("Traders"), QStringLiteral("supergroup")},
        {QStringLiteral("55501"), QStringLiteral("Ann Lee"), QStringLiteral("private")},
        {QStringLiteral("-4007"), QStringLiteral("Family"), QStringLiteral("group")}});
    return form;
});

} // namespace
