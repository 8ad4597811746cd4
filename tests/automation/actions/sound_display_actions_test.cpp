// The small actions: beeps, wave files, showing a market, doing nothing and
// letting another rule execute again.

#include "actions_fixture.h"

#include <automation/actions/sound_display_actions.h>
#include <automation/main_window_services.h>
#include <automation/market_lookup.h>
#include <model/component_copy.h>
#include <model/component_stream.h>
#include <model/sound_alerts.h>

#include <tests/support/test_support.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

namespace {

// Plays nothing: records what it was asked, from any thread.
class TFakeSoundOutput final : public ISoundOutput {
public:
    struct TTone {
        int Frequency = 0;
        int Duration = 0;
        // Lets the tests compare whole tones with EXPECT_EQ.
        bool operator==(const TTone&) const = default;
    };

    void Beep(int frequencyHz, int durationMs) override
    {
        // Rules on the pool call this from their own threads while the test reads the list.
        std::lock_guard guard(FLock);
        FTones.push_back({frequencyHz, durationMs});
    }
    void PlayWave(const QString& fileName) override
    {
        std::lock_guard guard(FLock);
        // Thrown before the file is recorded, so a failed play does not show up in Waves().
        if (!Failure.isEmpty())
            throw Exception(Failure);
        FWaves.append(fileName);
    }
    // Returns a copy made under the lock, so the caller can look at it while further beeps arrive.
    std::vector<TTone> Tones() const
    {
        std::lock_guard guard(FLock);
        return FTones;
    }
    QStringList Waves() const
    {
        std::lock_guard guard(FLock);
        return FWaves;
    }

    // When not empty, PlayWave throws this text. Set it before the action runs.
    QString Failure;

private:
    // Guards both lists; mutable because the const readers lock it too.
    mutable std::mutex FLock;
    std::vector<TTone> FTones;
    QStringList FWaves;
};

// Records the markets it is asked to show.
class TFakeMainWindow final : public IMainWindowServices {
public:
    std::shared_ptr<TAutoMarket> GetAutoMarket(qint32, qint32, TDateTime, const QString&) override
    {
        return nullptr;
    }
    // Keeps a plain pointer on purpose. A shared one would hold the market alive and spoil the
    // check that a queued call does not. There is no lock, as the calls arrive while the test
    // pumps events on its own thread.
    void SwitchToMarket(const std::shared_ptr<TAutoMarket>& market) override { Shown.push_back(market.get()); }
    void EnumMarketViewFrames(const std::function<void(const std::shared_ptr<TReadOnlyMarket>&)>&) override { }

    // For comparing identities; an entry may outlive its market and must not be dereferenced.
    std::vector<const TAutoMarket*> Shown;
};

// The wait stays owned by the test's stack, so it must outlive everything that holds the returned
// pointer. That suits actions that finish within Exec.
std::shared_ptr<IWaitIntf> Borrowed(TRecordingWait& wait)
{
    return std::shared_ptr<IWaitIntf>(&wait, [](IWaitIntf*) {});
}

// The start of a PCM wave file.
QByteArray WaveHeader()
{
    QByteArray data("RIFF");
    // The length is given because the bytes contain zeros; without it the text would end at the
    // first one and add a single byte.
    data += QByteArray("\x24\x00\x00\x00", 4);
    data += "WAVEfmt ";
    // The format fields are left at zero. The markers are what make the file count as a wave file
    // in these tests.
    data += QByteArray(24, '\0');
    data += "data";
    data += QByteArray(4, '\0');
    return data;
}

class SoundDisplayActionTest : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        // The output is shared by the whole process, so the earlier one is kept and put back in
        // TearDown.
        FPreviousOutput = SetSoundOutput(Output);
        Own = MakeActionMarket({{11, 3.0, 3.05, 3.0, QStringLiteral("Home")}});
        // Sport, event and kickoff must match the lookup keys built in the tests for another
        // market of this event.
        Own->SetEvent(1, 555, 45000.75);
    }
    void TearDown() override
    {
        SetSoundOutput(FPreviousOutput);
        // Tests install windows that live on their stack and are gone by now, so the pointer must
        // not stay behind.
        SetMainWindowServices(nullptr);
        ActionTest::TearDown();
    }

    QString WriteFile(const QString& name, const QByteArray& data)
    {
        const QString path = Folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        // The file is closed when the function returns, so the data is on disk before the caller
        // uses the path.
        return path;
    }

    // Created with the fixture, so it is there when SetUp installs it. The tests read back from
    // the same object.
    const std::shared_ptr<TFakeSoundOutput> Output = std::make_shared<TFakeSoundOutput>();
    std::shared_ptr<TActionTestMarket> Own;
    // Deletes itself and the files in it when the fixture is destroyed.
    QTemporaryDir Folder;

private:
    std::shared_ptr<ISoundOutput> FPreviousOutput;
};

// ---- Beeps --------------------------------------------------------------------------------

TEST_F(SoundDisplayActionTest, ABeepSoundsWithoutRuleOrMarketWithinTheSpeakersRange)
{
    struct TCase {
        int Frequency;
        int Duration;
        bool Heard;
        // The length expected at the output, which differs from Duration where it is cut to the
        // limit.
        int HeardMs;
    };
    // Both ends of the range are tested from either side: 37 and 32767 sound, 36 and 32768 do not.
    // A length of zero or less is silent as well, and 60000 ms is cut to MaxBeepDurationMs instead
    // of being refused.
    const TCase cases[] = {
        {500, 20, true, 20},
        {37, 100, true, 100},
        {32767, 5, true, 5},
        {36, 100, false, 0},
        {32768, 100, false, 0},
        {-500, 100, false, 0},
        {500, 60000, true, MaxBeepDurationMs},
        {500, 0, false, 0},
        {500, -20, false, 0},
    };
    for (const TCase& c : cases) {
        // The fake keeps the tones of all the cases, so each one is measured against the count
        // before it.
        const auto heardBefore = Output->Tones().size();
        TBeepAction beep;
        beep.SetFrequency(c.Frequency);
        beep.SetDuration(c.Duration);
        TRecordingWait wait;
        beep.Exec(Borrowed(wait));
        // The wait is released for silent cases too, or an executor would go on waiting for them.
        EXPECT_EQ(wait.Stops.load(), 1);
        const auto tones = Output->Tones();
        // Has to stop the test on a mismatch, because back() below needs at least one tone.
        ASSERT_EQ(tones.size(), heardBefore + (c.Heard ? 1 : 0)) << c.Frequency << " Hz " << c.Duration << " ms";
        if (c.Heard) {
            // The extra parentheses keep the macro from splitting the braces at their comma.
            EXPECT_EQ(tones.back(), (TFakeSoundOutput::TTone{c.Frequency, c.HeardMs}));
        }
    }

    // On a rule without a market, through the executor, the default tone.
    const auto setup = MakeActionRule(std::make_unique<TBeepAction>(), nullptr);
    // Neither a parent rule nor a market is set on the copy; a beep needs neither.
    const auto copy = CloneRule(*setup.Rule, true, true);
    copy->Action()->Exec(nullptr);
    EXPECT_EQ(Output->Tones().back(), (TFakeSoundOutput::TTone{500, 20}));
    EXPECT_EQ(setup.Rule->Action()->GetActionDescr(), QStringLiteral("Beep(500, 20)"));

    // Nothing installed: silence, no error.
    SetSoundOutput(nullptr);
    // A null wait is accepted as well, both here and above.
    EXPECT_NO_THROW(TBeepAction().Exec(nullptr));
}

// ---- Wave files -------------------------------------------------------------------------

TEST_F(SoundDisplayActionTest, OnlyARegularWaveFileIsPlayedAndByItsTrimmedPath)
{
    ASSERT_TRUE(Folder.isValid());
    const QString wave = WriteFile(QStringLiteral("alert.wav"), WaveHeader());
    const QString upper = WriteFile(QStringLiteral("LOUD.WAV"), WaveHeader());
    const QString text = WriteFile(QStringLiteral("fake.wav"), "not a sound at all");
    const QString shortFile = WriteFile(QStringLiteral("short.wav"), "RIFF");
    const QString named = WriteFile(QStringLiteral("notes.txt"), WaveHeader());
    const QString huge = WriteFile(QStringLiteral("huge.wav"), WaveHeader());
    {
        // Sparse: costs no disk.
        QFile file(huge);
        // One byte over the limit. The header stays intact, so size is the sole reason for the
        // refusal.
        ASSERT_TRUE(file.resize(MaxSoundFileBytes + 1));
    }
    const QString atLimit = WriteFile(QStringLiteral("limit.wav"), WaveHeader());
    {
        QFile file(atLimit);
        // Exactly at the limit, which must still be played.
        ASSERT_TRUE(file.resize(MaxSoundFileBytes));
    }
    // A folder with a fitting extension shows that the name alone is not enough.
    ASSERT_TRUE(QDir(Folder.path()).mkdir(QStringLiteral("folder.wav")));

    // The message has the file's name without its folder. For a text of blanks it shows the blanks
    // as entered.
    const QString missing = QStringLiteral("Sound file (%1) does not exist.");
    const QString notWave = QStringLiteral("Sound file (%1) is not a wave file.");
    struct TCase {
        QString SoundFn;
        QString Played; // empty: refused with Error
        QString Error;
    };
    // Content and extension both have to fit, the extension in either case: notes.txt has a good
    // header and is still refused. /dev/zero can be opened and read without end, so it must be
    // turned down for not being a regular file.
    const TCase cases[] = {
        {wave, wave, QString()},
        {wave + QStringLiteral("  "), wave, QString()},
        {QStringLiteral(" \t") + wave, wave, QString()},
        {upper, upper, QString()},
        {atLimit, atLimit, QString()},
        {QString(), QString(), missing.arg(QString())},
        {QStringLiteral("   "), QString(), missing.arg(QStringLiteral("   "))},
        {Folder.filePath(QStringLiteral("gone.wav")), QString(), missing.arg(QStringLiteral("gone.wav"))},
        {QStringLiteral("/dev/zero"), QString(), notWave.arg(QStringLiteral("zero"))},
        {text, QString(), notWave.arg(QStringLiteral("fake.wav"))},
        {shortFile, QString(), notWave.arg(QStringLiteral("short.wav"))},
        {named, QString(), notWave.arg(QStringLiteral("notes.txt"))},
        {huge, QString(), notWave.arg(QStringLiteral("huge.wav"))},
        {Folder.filePath(QStringLiteral("folder.wav")), QString(), notWave.arg(QStringLiteral("folder.wav"))},
    };
    for (const TCase& c : cases) {
        auto action = std::make_unique<TPlaySoundAction>();
        action->SetSoundFn(c.SoundFn);
        // The rule has no market, which playing a sound does not need. It does need the rule, as
        // the loose action below shows.
        const auto setup = MakeActionRule(std::move(action), nullptr);
        const int playedBefore = static_cast<int>(Output->Waves().size());
        TRecordingWait wait;
        const QString error = ErrorMessageOf([&] { setup.Rule->Action()->Exec(Borrowed(wait)); });
        // Checked for refused files as well: the wait must be released even when Exec throws.
        EXPECT_EQ(wait.Stops.load(), 1);
        EXPECT_EQ(error, c.Error) << c.SoundFn.toStdString();
        const QStringList waves = Output->Waves();
        if (c.Played.isEmpty()) {
            // A refused file must not reach the output at all.
            EXPECT_EQ(waves.size(), playedBefore) << c.SoundFn.toStdString();
        } else {
            ASSERT_EQ(waves.size(), playedBefore + 1) << c.SoundFn.toStdString();
            EXPECT_EQ(waves.back(), c.Played);
        }
    }

    // Without a rule nothing is looked at; the player's failure is the error.
    TPlaySoundAction loose;
    // With a rule this path gives the "not a wave file" error in the table above. Without one,
    // Exec returns before it checks the file.
    loose.SetSoundFn(QStringLiteral("/dev/zero"));
    EXPECT_NO_THROW(loose.Exec(nullptr));
    // Set after the table has run, since from now on every play fails.
    Output->Failure = QStringLiteral("No audio device");
    auto action = std::make_unique<TPlaySoundAction>();
    action->SetSoundFn(wave);
    const auto setup = MakeActionRule(std::move(action), nullptr);
    // The file itself is good, so the error can only come from the output, and its text is passed
    // on unchanged.
    EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); }), QStringLiteral("No audio device"));
}

TEST_F(SoundDisplayActionTest, AnUnreadableWaveFileGivesTheSystemsError)
{
    const QString wave = WriteFile(QStringLiteral("locked.wav"), WaveHeader());
    // Taken away after writing, as WriteFile could not open the file otherwise.
    QFile::setPermissions(wave, QFileDevice::Permissions());
    const TFilePermissionsHonoured honoured;
    QFile probe(wave);
    // A privileged user can read a file whatever its permissions say. The test would then prove
    // nothing, so it makes sure that opening fails. The same attempt supplies the expected error
    // text.
    ASSERT_FALSE(probe.open(QIODevice::ReadOnly)) << "the file is read without permission";
    const QString error = ErrorMessageOf([&] { CheckSoundFile(wave, QStringLiteral("locked.wav")); });
    // Compared with the text of the probe instead of a fixed one, because the wording comes from
    // the system.
    EXPECT_EQ(error, probe.errorString());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(SoundDisplayActionTest, ThePlaySoundDescriptionNamesTheTrimmedFile)
{
    TPlaySoundAction action;
    // The blanks at the ends go and the one inside the name stays. The file need not exist, since
    // the description does not open it.
    action.SetSoundFn(QStringLiteral(" /sounds/goal alert.wav "));
    EXPECT_EQ(action.GetActionDescr(), QStringLiteral("Play Sound\r\nFn: goal alert.wav"));
    action.SetSoundFn(QString());
    EXPECT_EQ(action.GetActionDescr(), QStringLiteral("Play Sound\r\nFn: "));
}

// ---- Show market ---------------------------------------------------------------------------

TEST_F(SoundDisplayActionTest, ShowMarketIsQueuedToTheMainWindowAndHoldsTheMarketWeakly)
{
    TFakeMainWindow window;
    SetMainWindowServices(&window);
    const auto setup = MakeActionRule(std::make_unique<TMarketDisplayAction>(), Own);
    TRecordingWait wait;
    setup.Rule->Action()->Exec(Borrowed(wait));
    EXPECT_EQ(wait.Stops.load(), 1);
    // Exec may run on a pool thread, so it must not call the window itself; the call waits in the
    // event queue.
    EXPECT_TRUE(window.Shown.empty()) << "queued, not called";
    PumpEvents();
    ASSERT_EQ(window.Shown.size(), 1u);
    EXPECT_EQ(window.Shown.front(), Own.get());

    // Gone before the call runs: nothing is shown and nothing kept it.
    setup.Rule->Action()->Exec(nullptr);
    const std::weak_ptr<TActionTestMarket> weak = Own;
    Own.reset();
    // Own was the last strong reference, so neither the rule nor the queued call may hold one.
    EXPECT_TRUE(weak.expired());
    PumpEvents();
    // Still the one from the first call: the pending one found its market gone and did nothing.
    EXPECT_EQ(window.Shown.size(), 1u);

    // No market of the rule: nothing queued.
    const auto loose = MakeActionRule(std::make_unique<TMarketDisplayAction>(), nullptr);
    loose.Rule->Action()->Exec(nullptr);
    PumpEvents();
    EXPECT_EQ(window.Shown.size(), 1u);
}

TEST_F(SoundDisplayActionTest, ShowMarketWithoutAMainWindowDoesNothing)
{
    SetMainWindowServices(nullptr);
    const auto setup = MakeActionRule(std::make_unique<TMarketDisplayAction>(), Own);
    EXPECT_NO_THROW(setup.Rule->Action()->Exec(nullptr));
    // Runs whatever was queued while no window was installed, before one is installed below.
    PumpEvents();
    // A window that comes later is not shown what was asked before it.
    TFakeMainWindow window;
    SetMainWindowServices(&window);
    PumpEvents();
    EXPECT_TRUE(window.Shown.empty());
}

TEST_F(SoundDisplayActionTest, ShowMarketOfAnotherMarketAndItsDescription)
{
    const auto other = MakeActionMarket({{21, 2.0, 2.02, 2.0}}, 4300);
    // The key uses the event given to Own in SetUp. With any other sport, event or kickoff the
    // action would not find this entry.
    SetLookupState(BuildMarketKey(1, 555, 45000.75, QStringLiteral("OVER_UNDER_25")), mmLoaded, other);
    TFakeMainWindow window;
    SetMainWindowServices(&window);
    auto action = std::make_unique<TMarketDisplayAction>();
    EXPECT_EQ(action->GetActionDescr(), QStringLiteral("Show the Market"));
    action->MarketIdent()->SetIdentKind(mikOther);
    action->MarketIdent()->SetOtherMarketType(QStringLiteral("OVER_UNDER_25"));
    // The Market line is added once another market is chosen. No rule is needed for the
    // description, as the type is shown as entered.
    EXPECT_EQ(action->GetActionDescr(), QStringLiteral("Show the Market\r\nMarket: OVER_UNDER_25"));
    const auto setup = MakeActionRule(std::move(action), Own);
    setup.Rule->Action()->Exec(nullptr);
    PumpEvents();
    ASSERT_EQ(window.Shown.size(), 1u);
    // The market of the lookup entry is shown, not the one the rule is on.
    EXPECT_EQ(window.Shown.front(), other.get());
}

TEST_F(SoundDisplayActionTest, RulesOnThePoolBeepAndShowTheirMarketsOnTheUserInterfaceThread)
{
    TFakeMainWindow window;
    SetMainWindowServices(&window);
    // The rules belong to separate strategies on the same market, so each has its own pass below.
    const auto show = MakeActionRule(std::make_unique<TMarketDisplayAction>(), Own);
    const auto beep = MakeActionRule(std::make_unique<TBeepAction>(), Own);
    for (const auto* setup : {&show, &beep}) {
        MakeRunnable(*setup->Rule);
        // Well above the 20 passes, so the limit does not stop a rule early.
        setup->Rule->SetMaxExecCount(100);
        setup->Rule->SetWaitTimeSec(0);
    }
    constexpr int Passes = 20;
    for (int i = 0; i < Passes; ++i) {
        // Moves the clock between passes, which with a waiting time of 0 is enough for the rules
        // to run again.
        Time.Manual().Advance(1);
        show.Strategy->Process();
        beep.Strategy->Process();
        // A rule still in action skips a pass: wait for both to end.
        ASSERT_TRUE(WaitFor([&] { return !show.Rule->InAction() && !beep.Rule->InAction(); }));
        // Delivers the queued call on this thread, which is why the fake window needs no lock.
        PumpEvents();
    }
    // Exactly one for each pass: a smaller number would mean a skipped pass or a lost call, a
    // larger one a repeated call.
    EXPECT_EQ(static_cast<int>(window.Shown.size()), Passes);
    EXPECT_EQ(static_cast<int>(Output->Tones().size()), Passes);
    EXPECT_EQ(show.Rule->ExecCount(), Passes);
}

// ---- Dummy and reset ---------------------------------------------------------------------------

TEST_F(SoundDisplayActionTest, TheDummyLeavesTheReleaseToTheExecutor)
{
    TDummyAction dummy;
    TRecordingWait wait;
    dummy.Exec(Borrowed(wait));
    // Unlike the other actions here, the dummy does not touch the wait it is given.
    EXPECT_EQ(wait.Stops.load(), 0);
    EXPECT_EQ(dummy.GetActionDescr(), QStringLiteral("No Action"));

    const auto setup = MakeActionRule(std::make_unique<TDummyAction>(), Own);
    MakeRunnable(*setup.Rule);
    setup.Strategy->Process();
    // InAction would stay true if the executor did not finish the rule after an action that
    // released nothing.
    ASSERT_TRUE(WaitFor([&] { return !setup.Rule->InAction(); }));
    EXPECT_EQ(setup.Rule->ExecCount(), 1);
    EXPECT_EQ(setup.Rule->LastErrorMsg(), QString());
}

// A strategy whose first rule may execute once, and whose second resets it.
struct TResetSetup {
    std::shared_ptr<TAutoStrategy> Strategy = std::make_shared<TAutoStrategy>();
    // Keeps the default limit of one execution, which is what the reset has to overcome.
    std::shared_ptr<TAutoRule> Limited = std::make_shared<TAutoRule>(0.0);
    std::shared_ptr<TAutoRule> Resetter = std::make_shared<TAutoRule>(0.0);

    explicit TResetSetup(const std::shared_ptr<TReadOnlyMarket>& market)
    {
        Strategy->SetStrategyName(QStringLiteral("S"));
        Strategy->SetMarket(market);
        Limited->SetRuleName(QStringLiteral("Once"));
        Limited->SetAction(std::make_unique<TDummyAction>());
        Resetter->SetRuleName(QStringLiteral("Again"));
        auto reset = std::make_unique<TResetExecCountAction>();
        // The link does not keep the rule alive: once the strategy and this struct let go of it,
        // the action has no rule.
        reset->SetLinkedRule(Limited);
        Resetter->SetAction(std::move(reset));
        // Limited is added first, so a pass starts it before the rule that resets it.
        for (const auto& rule : {Limited, Resetter}) {
            MakeRunnable(*rule);
            rule->SetWaitTimeSec(0);
            Strategy->AddRule(rule);
        }
        // The resetting rule must be able to run in several passes, so it may not stop at one
        // execution itself.
        Resetter->SetMaxExecCount(100);
    }

    // The reset run as the executor runs it: on a working copy.
    void ExecCopy() const
    {
        const auto copy = CloneRule(*Resetter, true, true);
        // The reset acts when run from a clone with its parent set. Run on the rule in the
        // strategy it leaves the count alone, as the end of the next test shows.
        copy->SetParentRule(Resetter);
        copy->Action()->Exec(nullptr);
    }
};

TEST_F(SoundDisplayActionTest, AResetLetsARuleThatReachedItsLimitExecuteAgain)
{
    TResetSetup setup(Own);
    EXPECT_EQ(setup.Resetter->Action()->GetActionDescr(),
        QStringLiteral("Reset Number of Executions\r\nRule: \"Once\""));

    setup.Strategy->Process();
    // The actions run on the pool, so the counts are settled only when both rules have finished.
    ASSERT_TRUE(WaitFor([&] { return !setup.Resetter->InAction() && !setup.Limited->InAction(); }));
    EXPECT_EQ(setup.Resetter->ExecCount(), 1);
    // The reset ran on the pool after the limited rule's execution.
    EXPECT_EQ(setup.Limited->ExecCount(), 0);
    EXPECT_EQ(setup.Resetter->LastErrorMsg(), QString());

    Time.Manual().Advance(1);
    // Puts the rule at its limit by hand, so the 0 expected below must come from the reset and not
    // from a rule that did not run.
    setup.Limited->SetExecCount(1);
    setup.Strategy->Process();
    ASSERT_TRUE(WaitFor([&] { return !setup.Resetter->InAction() && !setup.Limited->InAction(); }));
    EXPECT_EQ(setup.Resetter->ExecCount(), 2);
    EXPECT_EQ(setup.Limited->ExecCount(), 0) << "reset again after its second execution";

    // The action of the rule in the strategy itself is no working copy.
    setup.Limited->SetExecCount(1);
    setup.Resetter->Action()->Exec(nullptr);
    // Still 1 and no error: called this way the action does nothing.
    EXPECT_EQ(setup.Limited->ExecCount(), 1);
    setup.ExecCopy();
    EXPECT_EQ(setup.Limited->ExecCount(), 0);
}

TEST_F(SoundDisplayActionTest, AResetWhoseRuleWasDeletedFails)
{
    TResetSetup setup(Own);
    // The strategy and the struct both own the rule, so both must let go before it is really gone.
    setup.Strategy->RemoveRule(setup.Limited.get());
    setup.Limited.reset();
    EXPECT_EQ(setup.Resetter->Action()->GetActionDescr(), QStringLiteral("Reset Number of Executions\r\nRule: \"n/a\""));
    // Fails instead of passing over the missing rule, so the user learns that the reset has no
    // effect.
    EXPECT_EQ(ErrorMessageOf([&] { setup.ExecCopy(); }), QStringLiteral("A rule is not associated with the action!"));

    setup.Strategy->Process();
    ASSERT_TRUE(WaitFor([&] { return !setup.Resetter->InAction(); }));
    // The same error through the strategy: thrown on the pool, it must end up on the rule.
    EXPECT_EQ(setup.Resetter->LastErrorMsg(), QStringLiteral("A rule is not associated with the action!"));
}

// ---- Strategy files ---------------------------------------------------------------------------

std::shared_ptr<TAutoStrategy> SoundGoldenStrategy()
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Notify"));
    const auto add = [&](const char* name, std::unique_ptr<TRuleAction> action) {
        return AddNamedRule(*strategy, name, std::move(action));
    };
    auto beep = std::make_unique<TBeepAction>();
    beep->SetFrequency(880);
    beep->SetDuration(150);
    // Kept for the reset action at the end, which links to this rule.
    const auto first = add("Beep", std::move(beep));
    auto sound = std::make_unique<TPlaySoundAction>();
    // The apostrophe tests the escaping: the file has it as #39 between two quoted parts. The path
    // need not exist, as the strategy is only written and read.
    sound->SetSoundFn(QStringLiteral("/home/me/Sound/it's in.wav"));
    add("Sound", std::move(sound));
    auto show = std::make_unique<TMarketDisplayAction>();
    show->MarketIdent()->SetIdentKind(mikOther);
    show->MarketIdent()->SetOtherMarketType(QStringLiteral("CORRECT_SCORE"));
    add("Show", std::move(show));
    add("Nothing", std::make_unique<TDummyAction>());
    auto reset = std::make_unique<TResetExecCountAction>();
    // Written as the rule's place in the strategy. The beep rule was added first, so the file has
    // LinkedRuleIdx = 0, and moving it would change the golden lines.
    reset->SetLinkedRule(first);
    add("Reset", std::move(reset));
    return strategy;
}

// The expected file, byte for byte once CrLfText has joined the lines, and the starting text of
// the mutation test. The dummy has no settings of its own, so its object is empty.
const char* const SoundGoldenLines[] = {
    "object TAutoStrategy",
    "  StrategyName = 'Notify'",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Beep'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TBeepAction",
    "      Frequency = 880",
    "      Duration = 150",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Sound'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TPlaySoundAction",
    "      SoundFn = '/home/me/Sound/it'#39's in.wav'",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Show'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TMarketDisplayAction",
    "      MarketIdent.IdentKind = mikOther",
    "      MarketIdent.OtherMarketType = 'CORRECT_SCORE'",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Nothing'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TDummyAction",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Reset'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TResetExecCountAction",
    "      LinkedRuleIdx = 0",
    "    end",
    "  end",
    "end",
};

TEST_F(SoundDisplayActionTest, TheGoldenStrategyIsWrittenByteForByteAndReadsBackEqual)
{
    const auto strategy = SoundGoldenStrategy();
    const QByteArray written = ObjectToText(*strategy);
    EXPECT_EQ(written, CrLfText(SoundGoldenLines)) << written.toStdString();
    auto read = std::make_shared<TAutoStrategy>();
    ReadObjectText(written, *read);
    // The file holds the linked rule as a number. It can become a link only after all rules have
    // been read, so this has to come before the comparison.
    read->ValidateLinkedRules(false);
    EXPECT_TRUE(ComponentsEqual(*read, *strategy));
    ASSERT_EQ(read->RuleCount(), 5);
    auto* reset = dynamic_cast<TResetExecCountAction*>(read->GetRule(4)->Action());
    ASSERT_NE(reset, nullptr);
    // Compared by identity: the link must lead to the rule of the strategy that was read, not to
    // one of the original or a copy.
    EXPECT_EQ(reset->LinkedRule(), read->GetRule(0));
    auto* sound = dynamic_cast<TPlaySoundAction*>(read->GetRule(1)->Action());
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->SoundFn(), QStringLiteral("/home/me/Sound/it's in.wav"));
}

TEST_F(SoundDisplayActionTest, MutatedStrategiesReadOrFailCleanlyAndTheirActionsStillDescribeAndRun)
{
    // The other market of the show action is known not to exist.
    SetLookupState(BuildMarketKey(1, 555, 45000.75, QStringLiteral("CORRECT_SCORE")), mmUnavail);
    // Seeded with a constant, so that a failing text turns up again on the next run.
    std::mt19937 random(20261215);
    std::vector<QByteArray> texts;
    // Every text is made from the unchanged golden lines. Among the values are the largest 32-bit
    // number, a device in place of a sound file, and 99, which is no rule's place in a strategy of
    // five.
    for (int i = 0; i < 400; ++i)
        texts.push_back(MutateObjectLines(CrLfText(SoundGoldenLines), random,
            {"-1", "0", "2147483647", "''", "'/dev/zero'", "mikOther", "99"}));
    // The callback turns the numbers of linked rules into links before the actions are used, also
    // for numbers that fit no rule.
    EXPECT_GT(RunChangedStrategies(Own, texts, [](TAutoStrategy& strategy, int) { strategy.ValidateLinkedRules(false); }),
        50);
}

} // namespace
