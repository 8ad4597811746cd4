#include <tests/ui/automation/chooser_fixture.h>
#include <tests/ui/automation/rule_frame_fixture.h>

#include <automation/actions/action_family.h>
#include <automation/market_lookup.h>
#include <automation/rule_components.h>
#include <automation/rule_registry.h>
#include <model/clock.h>
#include <model/component_copy.h>
#include <model/stream_class_registry.h>
#include <ui/automation/fr_base_rule_frames.h>
#include <ui/automation/frame_registry.h>

#include <gtest/gtest.h>

#include <QSet>
#include <QTest>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// One settings frame in the round trip: an action or condition class that
// the frame edits, a filler that gives the object values other than its
// defaults within the frame's ranges, and how often a condition frame's
// OnChange may fire while it is filled.
struct TFrameRow {
    QString ClassName;
    std::function<void(TRuleComponent& object)> Fill;
    int ChangesDuringLoad = 0;
};

template <typename T> TFrameRow Row(std::function<void(T& object)> fill, int changesDuringLoad = 0)
{
    return {QString::fromLatin1(T::staticMetaObject.className()),
        [fill](TRuleComponent& object) { fill(dynamic_cast<T&>(object)); }, changesDuringLoad};
}

// Another market of the rule's event, found at once by every look-up of
// its type.
const QString OtherMarketType = QStringLiteral("OVER_UNDER_25");

void FindOtherMarket()
{
    static const std::shared_ptr<TRuleFrameMarket> other =
        MakeNamedMarket(4301, {"Under 2.5 Goals", "Over 2.5 Goals"});
    TMyMarketData data;
    data.State = mmLoaded;
    data.ExchangeId = other->ExchangeId();
    data.MarketId = other->MarketId();
    data.Market = other;
    data.LastAttempt = Clock().MonotonicMs();
    data.LastMWLCheck = std::numeric_limits<qint64>::max() / 2;
    // The rule's market belongs to no event of its own.
    SetMarketLookupData(BuildMarketKey(0, 0, 0, OtherMarketType), data);
}

void FillOther(TMarketIdent& ident)
{
    FindOtherMarket();
    ident.SetIdentKind(mikOther);
    ident.SetOtherMarketType(OtherMarketType);
}

// A selection identifier of the kind with every field away from its
// defaults, as the chooser writes them for that kind.
void FillSelection(TSelectionIdent& ident, TIdentKind kind, const char* name = "Bravo")
{
    ident.SetIdentKind(kind);
    ident.SetName(QString::fromUtf8(name));
    ident.SetRow(3);
    ident.SetPos(2);
    ident.SetSortDesc(kind != ikByPosVol);
    ident.SetVolSortAsc(kind == ikByPosVol);
    ident.SetVarName(kind == ikFromVar ? QStringLiteral("Pick") : QString());
    ident.SetLastBetType(lbtLay);
    ident.SetLastBetStatus(lbsMatched);
}

// Every settings frame, one row each. A frame class that comes adds its rows.
std::vector<TFrameRow> FrameRows()
{
    std::vector<TFrameRow> rows = {
        Row<TFrameTestCondition>([](TFrameTestCondition& c) {
            c.SetPrice(3.35);
            c.SetLabel(QStringLiteral("Go"));
        }),
        Row<TFrameTestAction>([](TFrameTestAction& a) { a.SetCount(7); }),
        Row<TMarketAction>([](TMarketAction& a) { FillOther(*a.MarketIdent()); }),
        Row<TFrameTestMarketCondition>(
            [](TFrameTestMarketCondition& c) { FillOther(*c.MarketIdent()); }),
        Row<TSelectionAction>([](TSelectionAction& a) {
            FillOther(*a.MarketIdent());
            FillSelection(*a.SelectionIdent(), ikByName, "Over 2.5 Goals");
        }),
        Row<TFrameTestSelectionCondition>([](TFrameTestSelectionCondition& c) {
            FillOther(*c.MarketIdent());
            FillSelection(*c.SelectionIdent(), ikByPosLTP, "Under 2.5 Goals");
        }),
    };
    // Every way of choosing a selection, on the rule's own market.
    for (int kind = ikByName; kind <= ikFromVar; ++kind) {
        const auto by = static_cast<TIdentKind>(kind);
        if (kind % 2 == 0)
            rows.push_back(Row<TFrameTestSelectionCondition>(
                [by](TFrameTestSelectionCondition& c) { FillSelection(*c.SelectionIdent(), by); }));
        else
            rows.push_back(Row<TSelectionAction>(
                [by](TSelectionAction& a) { FillSelection(*a.SelectionIdent(), by); }));
    }
    return rows;
}

template <typename T> std::unique_ptr<T> NewObject(const QString& className)
{
    std::unique_ptr<TStreamable> made = CreateStreamObject(className);
    if (!dynamic_cast<T*>(made.get()))
        return nullptr;
    return std::unique_ptr<T>(dynamic_cast<T*>(made.release()));
}

// The frame of a condition or action class, filled from a filled object of
// the class on the rule; what it writes into a fresh object of the class must
// equal the object it was filled from.
void ExpectConditionRoundTrip(const TFrameRow& row)
{
    const TRuleFrameSetup setup = MakeRuleFrameSetup();
    auto condition = NewObject<TRuleCondition>(row.ClassName);
    ASSERT_TRUE(condition);
    condition->SetDefaults();
    row.Fill(*condition);
    TRuleCondition* loaded = condition.get();
    setup.Rule->AddCondition(std::move(condition));

    std::unique_ptr<TBaseRuleConditionFrame> frame(
        CreateRuleConditionFrame(loaded->GetConditionSettingsFrameClass()));
    int changes = 0;
    frame->OnChange = [&](TBaseRuleConditionFrame*) { ++changes; };
    frame->resize(600, 400);
    frame->show();
    frame->DataToCtrls(loaded);
    EXPECT_EQ(changes, row.ChangesDuringLoad);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->IsReadyToSave(); }, 10000));

    auto fresh = NewObject<TRuleCondition>(row.ClassName);
    TRuleCondition* written = fresh.get();
    setup.Rule->AddCondition(std::move(fresh));
    frame->CtrlsToData(written);
    EXPECT_TRUE(ComponentsEqual(*written, *loaded));
}

void ExpectActionRoundTrip(const TFrameRow& row)
{
    const TRuleFrameSetup setup = MakeRuleFrameSetup();
    auto action = NewObject<TRuleAction>(row.ClassName);
    ASSERT_TRUE(action);
    row.Fill(*action);
    const std::unique_ptr<TStreamable> expected = CloneComponent(*action);
    setup.Rule->SetAction(std::move(action));

    std::unique_ptr<TBaseRuleActionFrame> frame(
        CreateRuleActionFrame(setup.Rule->Action()->GetActionSettingsFrameClass()));
    frame->resize(600, 400);
    frame->show();
    frame->DataToCtrls(setup.Rule->Action());
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->IsReadyToSave(); }, 10000));

    // As the editor saves: the frame writes into a new action, which then
    // becomes the rule's action.
    auto fresh = NewObject<TRuleAction>(row.ClassName);
    frame->CtrlsToData(fresh.get());
    setup.Rule->SetAction(std::move(fresh));
    EXPECT_TRUE(ComponentsEqual(*setup.Rule->Action(), *expected));
}

// Every frame class named by a registered action or condition class.
QSet<QString> NamedFrameClasses(bool actions)
{
    QSet<QString> names;
    if (actions) {
        for (const QString& name : ListRuleActionNames()) {
            const auto action = NewRuleAction(FindRuleActionClass(name));
            names.insert(action->GetActionSettingsFrameClass());
        }
    } else {
        for (const QString& name :
            ListRuleConditionNames({rkRule, rkMarket, rkSelection, rkLinkedRule})) {
            const auto condition = NewRuleCondition(FindRuleConditionClass(name));
            names.insert(condition->GetConditionSettingsFrameClass());
        }
    }
    return names;
}

class FrameRoundTrip : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        RegisterRuleFrameClasses();
        RegisterChooserTestClasses();
    }
};

} // namespace

TEST_F(FrameRoundTrip, EveryFrameWritesBackWhatItWasGiven)
{
    for (const TFrameRow& row : FrameRows()) {
        SCOPED_TRACE(row.ClassName.toStdString());
        const std::unique_ptr<TStreamable> probe = CreateStreamObject(row.ClassName);
        ASSERT_TRUE(probe) << "not a registered class";
        if (dynamic_cast<TRuleCondition*>(probe.get()))
            ExpectConditionRoundTrip(row);
        else
            ExpectActionRoundTrip(row);
    }
}

TEST_F(FrameRoundTrip, EveryNamedFrameIsRegisteredButThoseStillToCome)
{
    // Frames that are not built yet. Each frame that comes leaves this list.
    const QSet<QString> toCome = {
        QStringLiteral("TAccountBalanceConditionFrame"),
        QStringLiteral("TAccountPLConditionFrame"),
        QStringLiteral("TBackLayAllActionFrame"),
        QStringLiteral("TBeepActionSettingsFrame"),
        QStringLiteral("TBetCountPerHourConditionFrame"),
        QStringLiteral("TBookPrcConditionFrame"),
        QStringLiteral("TCancelBetsAdvActionFrame"),
        QStringLiteral("TCompNameTextConditionFrame"),
        QStringLiteral("TDummyActionFrame"),
        QStringLiteral("TDutchingActionFrame"),
        QStringLiteral("TFixedOddsConditionFrame"),
        QStringLiteral("TGreenUpAllActionFrame"),
        QStringLiteral("TGreenUpAllConditionFrame"),
        QStringLiteral("TGreenUpSelectionActionFrame"),
        QStringLiteral("TGreenUpSelectionConditionFrame"),
        QStringLiteral("TMarketBetCountAdvConditionFrame"),
        QStringLiteral("TMarketBetsInProcessConditionFrame"),
        QStringLiteral("TMarketChangeBPActionFrame"),
        QStringLiteral("TMarketExpressionConditionFrame"),
        QStringLiteral("TMarketFootballFixedScoreConditionFrame"),
        QStringLiteral("TMarketFootballGoalCountConditionFrame"),
        QStringLiteral("TMarketFootballMatchPeriodConditionFrame"),
        QStringLiteral("TMarketFootballRelativeScoreConditionFrame"),
        QStringLiteral("TMarketFootballSecondHalfTimeConditionFrame"),
        QStringLiteral("TMarketInplayConditionFrame"),
        QStringLiteral("TMarketNameTextConditionFrame"),
        QStringLiteral("TMarketNonRunnerCountConditionFrame"),
        QStringLiteral("TMarketPLConditionFrame"),
        QStringLiteral("TMarketRaceTimerConditionFrame"),
        QStringLiteral("TMarketSendTelegramMsgActionFrame"),
        QStringLiteral("TMarketSetVarActionFrame"),
        QStringLiteral("TMarketSetVarSEActionFrame"),
        QStringLiteral("TMarketStateConditionFrame"),
        QStringLiteral("TMarketTypeConditionFrame"),
        QStringLiteral("TMarketVarDefinedConditionFrame"),
        QStringLiteral("TMarketVolumeConditionFrame"),
        QStringLiteral("TPlaceBSPBetActionFrame"),
        QStringLiteral("TPlaceBetActionFrame"),
        QStringLiteral("TPlaceSSLActionFrame"),
        QStringLiteral("TPlaceTradeActionFrame"),
        QStringLiteral("TPlaySoundActionFrame"),
        QStringLiteral("TRaceDistanceConditionFrame"),
        QStringLiteral("TRaceStatusConditionFrame"),
        QStringLiteral("TResetExecCountActionFrame"),
        QStringLiteral("TRuleExecCountConditionFrame"),
        QStringLiteral("TSelectionBetCountAdvConditionFrame"),
        QStringLiteral("TSelectionBetsInProcessConditionFrame"),
        QStringLiteral("TSelectionCancelBetsAdvActionFrame"),
        QStringLiteral("TSelectionCountConditionFrame"),
        QStringLiteral("TSelectionFormulaConditionFrame"),
        QStringLiteral("TSelectionGreenUpStatusConditionFrame"),
        QStringLiteral("TSelectionHistoricRelativeOddsConditionFrame"),
        QStringLiteral("TSelectionNameTextConditionFrame"),
        QStringLiteral("TSelectionPLConditionFrame"),
        QStringLiteral("TSelectionRelativeOddsConditionFrame"),
        QStringLiteral("TSelectionRelativeVolumeConditionFrame"),
        QStringLiteral("TSelectionTennisFixedScoreConditionFrame"),
        QStringLiteral("TSelectionTennisPointConditionFrame"),
        QStringLiteral("TSelectionTennisServingConditionFrame"),
        QStringLiteral("TSelectionTradeCountConditionFrame"),
        QStringLiteral("TSelectionTradedAmountConditionFrame"),
        QStringLiteral("TSelectionVolumeConditionFrame"),
        QStringLiteral("TSelectionVolumePercentageConditionFrame"),
        QStringLiteral("TSendEmailActionFrame"),
        QStringLiteral("TShowMarketActionFrame"),
        QStringLiteral("TStakeDiffConditionFrame"),
        QStringLiteral("TUnsuspendedTimeConditionFrame"),
        QStringLiteral("TWinnerCountConditionFrame"),
        QStringLiteral("TWoMConditionFrame"),
    };
    QStringList missing;
    QStringList registered;
    for (const bool actions : {true, false}) {
        for (const QString& frame : NamedFrameClasses(actions)) {
            const bool isRegistered = actions ? IsRuleActionFrameRegistered(frame)
                                              : IsRuleConditionFrameRegistered(frame);
            if (!isRegistered && !toCome.contains(frame))
                missing.append(frame);
            if (isRegistered && toCome.contains(frame))
                registered.append(frame);
        }
    }
    missing.sort();
    EXPECT_TRUE(missing.isEmpty())
        << "no frame registered as: " << missing.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(registered.isEmpty()) << "registered, still listed as to come: "
                                      << registered.join(QStringLiteral(", ")).toStdString();
}

TEST_F(FrameRoundTrip, AnUnknownFrameClassGivesTheEmptyFrame)
{
    const std::unique_ptr<TBaseRuleConditionFrame> condition(
        CreateRuleConditionFrame(QStringLiteral("TNoSuchFrame")));
    ASSERT_TRUE(condition);
    EXPECT_STREQ(condition->metaObject()->className(), BaseRuleConditionFrameClass);
    const std::unique_ptr<TBaseRuleActionFrame> action(
        CreateRuleActionFrame(QStringLiteral("TNoSuchFrame")));
    EXPECT_STREQ(action->metaObject()->className(), BaseRuleActionFrameClass);
    EXPECT_TRUE(action->IsReadyToSave());
}

TEST_F(FrameRoundTrip, TheEmptyFrameLeavesTheDefaults)
{
    const TRuleFrameSetup setup = MakeRuleFrameSetup();
    auto filled = std::make_unique<TFrameTestCondition>();
    filled->SetPrice(5);
    filled->SetLabel(QStringLiteral("Set"));
    TFrameTestCondition* loaded = filled.get();
    setup.Rule->AddCondition(std::move(filled));
    const std::unique_ptr<TBaseRuleConditionFrame> frame(
        CreateRuleConditionFrame(QString::fromLatin1(BaseRuleConditionFrameClass)));
    EXPECT_STREQ(frame->metaObject()->className(), BaseRuleConditionFrameClass);
    frame->DataToCtrls(loaded);
    EXPECT_TRUE(frame->IsReadyToSave());
    auto fresh = std::make_unique<TFrameTestCondition>();
    TFrameTestCondition* written = fresh.get();
    setup.Rule->AddCondition(std::move(fresh));
    frame->CtrlsToData(written);
    EXPECT_TRUE(ComponentsEqual(*written, TFrameTestCondition()));
    EXPECT_FALSE(ComponentsEqual(*written, *loaded))
        << "the round trip would see a frame that writes nothing";
}
