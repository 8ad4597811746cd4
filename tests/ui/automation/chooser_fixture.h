#pragma once

#include <automation/conditions/condition_base.h>
#include <ui/automation/fr_base_rule_frames.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/ui/automation/rule_frame_fixture.h>

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>

class QAbstractButton;
class QComboBox;
class QLineEdit;

// The choosers' world: the rule of MakeRuleFrameSetup on the Match Odds of a
// soccer match, two more markets of the match that look-ups of another
// market type find once the test lets them, and a session on the local
// exchange, which lists the match's market types.
class TChooserTest : public TExchangeDoubleTest {
public:
    static constexpr qint32 Soccer = 1;
    static constexpr qint32 MatchEvent = 29001234;
    static const QStringList MarketTypeLines;

protected:
    void SetUp() override;
    void TearDown() override;

    // Look-ups of that market type of the match wait until Release.
    static void Hold(const QString& marketType);
    // ... and then find `market` (none: the match has no such market).
    static void Release(const QString& marketType, const std::shared_ptr<TAutoMarket>& market);

    TRuleFrameSetup Setup;
    // "OVER_UNDER_25": "Under 2.5 Goals", "Over 2.5 Goals".
    std::shared_ptr<TRuleFrameMarket> OverUnder;
    // "CORRECT_SCORE": "0 - 0", "1 - 0", "0 - 1", "1 - 1".
    std::shared_ptr<TRuleFrameMarket> CorrectScore;
};

// An open, initialised market with runners of those names (ids from 201).
std::shared_ptr<TRuleFrameMarket> MakeNamedMarket(
    qint32 marketId, std::initializer_list<const char*> names);

// The texts of a combo's entries.
QStringList ComboItems(const QComboBox* combo);
// Picks the entry with that text as a user does, by arrow keys.
void ChooseItem(QComboBox* combo, const QString& text);
// Clicks a radio button or check box on its indicator.
void ClickButton(QAbstractButton* button);
// Types into a line edit as a user does, replacing what it holds.
void TypeInto(QLineEdit* edit, const QString& text);

// A condition of the class on the edited rule, and its frame shown and
// counting its OnChange.
template <typename TCondition, typename TFrame> struct TShownFrame {
    explicit TShownFrame(TAutoRule& rule, std::unique_ptr<TCondition> made = nullptr)
    {
        if (!made)
            made = std::make_unique<TCondition>();
        Condition = made.get();
        rule.AddCondition(std::move(made));
        Frame.OnChange = [this](TBaseRuleConditionFrame*) { ++Changes; };
        Frame.resize(600, 700);
        Frame.show();
    }

    void Load() { Frame.DataToCtrls(Condition); }

    // What the frame writes into a new condition on the rule, as the editor
    // saves.
    TCondition* Save(TAutoRule& rule)
    {
        auto fresh = std::make_unique<TCondition>();
        TCondition* written = fresh.get();
        rule.AddCondition(std::move(fresh));
        Frame.CtrlsToData(written);
        return written;
    }

    TCondition* Condition = nullptr;
    TFrame Frame;
    int Changes = 0;
};

// Conditions that only look at a market or a selection and check nothing:
// the frames of the bases edit them as they stand.
class TFrameTestMarketCondition : public TMarketCondition {
    Q_OBJECT
public:
    bool Check() override { return false; }
};

class TFrameTestSelectionCondition : public TSelectionCondition {
    Q_OBJECT
public:
    bool Check() override { return false; }
};

// Registers the classes above and the bases' own actions with the object
// streams (once).
void RegisterChooserTestClasses();
