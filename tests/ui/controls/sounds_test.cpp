/*
 * Covers the path of a sound from a queued alert down to the audio backend, and the reading of
 * wave files. With fake backends the tests decide when a sound ends, so the queue's order, its
 * pause between sounds and its dropped alerts can be checked without real playback. Other tests
 * run the real backends and players on missing, corrupt and good files, where one completion per
 * sound is the rule to keep. The last tests install the program-wide manager and call its sound
 * output from a second thread.
 */
#include <ui/controls/sounds.h>
#include <ui/controls/wave_file.h>

#include <model/app_options.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/sound_alerts.h>

#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <set>
#include <thread>

namespace {

// Plays nothing: records what it is asked and ends when told.
class TFakeBackend final : public IAudioBackend {
public:
    void Play(const QString& fileName) override
    {
        Played.append(fileName);
        FPlaying = true;
    }
    void Stop() override
    {
        // Counts only stops that interrupt a sound; stopping an idle backend leaves the count
        // alone.
        Stops += FPlaying ? 1 : 0;
        FPlaying = false;
    }
    bool IsPlaying() const override { return FPlaying; }
    void End(const QString& error = QString())
    {
        // Cleared before the signal goes out, so a handler that starts the next sound finds the
        // backend idle.
        FPlaying = false;
        emit Finished(error);
    }

    QStringList Played;
    int Stops = 0;

private:
    bool FPlaying = false;
};

struct SoundAlertsTest : ::testing::Test {
    // Declared before the manager and so destroyed after it, because the manager is given a
    // pointer to these options.
    TOptions options{QString(), QString()};
    // The manager takes ownership of both fakes in SetUp. These raw pointers serve to steer them
    // and are valid only while the manager lives.
    TFakeBackend* wave = new TFakeBackend;
    TFakeBackend* beep = new TFakeBackend;
    std::unique_ptr<TSoundAlertManager> manager;

    void SetUp() override
    {
        options.SetPlaySoundOnFullyMatched(true);
        options.SetPlaySoundOnPartiallyMatched(true);
        options.SetPlaySoundOnInPlay(true);
        options.SetPlaySoundOnSuspended(true);
        options.SetPlaySoundBeforeEventStart(true);
        options.SetSoundKind1(skSoundFn);
        options.SetSoundKind2(skSoundFn);
        options.SetSoundKind3(skSoundFn);
        // The fourth slot belongs to the partially matched alert, the one alert here that plays
        // the beep tune instead of a file.
        options.SetSoundKind4(skBeeps);
        options.SetSoundKind5(skSoundFn);
        options.SetSoundFn1(QStringLiteral("prestart.wav"));
        options.SetSoundFn2(QStringLiteral("inplay.wav"));
        options.SetSoundFn3(QStringLiteral("suspended.wav"));
        options.SetSoundFn5(QStringLiteral("matched.wav"));
        manager = std::make_unique<TSoundAlertManager>(std::unique_ptr<IAudioBackend>(wave),
            std::unique_ptr<IAudioBackend>(beep), 1000, &options);
    }
};

// Builds a complete wave file in memory: a 440 Hz tone of the given length at 8000 samples a
// second.
QByteArray ToneFile(int durationMs = 50)
{
    return MakePcmWave(SynthesizeTones({{440, durationMs, 0}}, 8000), 8000);
}

} // namespace

TEST_F(SoundAlertsTest, AlertsPlayOneIntervalAfterEachEnd)
{
    manager->AddToQueue(saInplay);
    manager->AddToQueue(saSuspended);
    manager->AddToQueue(saPrestart);
    EXPECT_EQ(wave->Played, QStringList{QStringLiteral("inplay.wav")}) << "the first at once";
    EXPECT_TRUE(manager->IsPlaying());
    EXPECT_FALSE(manager->Timer().isActive());
    const QStringList next{QStringLiteral("suspended.wav"), QStringLiteral("prestart.wav")};
    for (qsizetype i = 0; i < next.size(); ++i) {
        // Ending a sound only starts the timer. The test calls TimerTick itself, and as no event
        // loop runs here, the real timer cannot fire in between.
        wave->End();
        EXPECT_TRUE(manager->Timer().isActive());
        EXPECT_EQ(manager->Timer().interval(), 1000);
        // On the first pass one sound has been played, on the second two; the count grows only
        // with the tick.
        EXPECT_EQ(wave->Played.size(), i + 1) << "not before the interval";
        manager->TimerTick();
        EXPECT_FALSE(manager->Timer().isActive());
        EXPECT_EQ(wave->Played.last(), next[i]);
    }
    wave->End();
    EXPECT_FALSE(manager->Timer().isActive()) << "nothing left";
    EXPECT_EQ(manager->QueuedCount(), 0);
}

TEST_F(SoundAlertsTest, ASwitchedOffAlertIsDroppedAndTheQueueWaits)
{
    options.SetPlaySoundOnSuspended(false);
    manager->AddToQueue(saInplay);
    manager->AddToQueue(saSuspended);
    manager->AddToQueue(saPrestart);
    wave->End();
    // The suspended alert stayed in the queue until its turn, and this tick uses it up silently.
    // As nothing plays, no end will start the timer again, so the prestart alert is left waiting.
    manager->TimerTick();
    EXPECT_EQ(wave->Played.size(), 1) << "the switched-off alert played nothing";
    EXPECT_EQ(manager->QueuedCount(), 1);
    EXPECT_FALSE(manager->IsPlaying());
    EXPECT_FALSE(manager->Timer().isActive());
    // The next alert queued moves the queue on, oldest first.
    manager->AddToQueue(saBetIsFullyMatched);
    EXPECT_EQ(wave->Played.last(), QStringLiteral("prestart.wav"));
    // The new alert went in behind the waiting one, so it is now the single entry left.
    EXPECT_EQ(manager->QueuedCount(), 1);
}

TEST_F(SoundAlertsTest, BeepAlertsPlayTheTuneAndABusyPlayerDropsItsAlert)
{
    manager->AddToQueue(saBetIsPartiallyMatched);
    ASSERT_EQ(beep->Played.size(), 1);
    EXPECT_EQ(beep->Played.first(), TBeepPlayer::TuneFile());
    // Both kinds at once: the wave player is free.
    manager->AddToQueue(saBetIsFullyMatched);
    EXPECT_TRUE(wave->Played.isEmpty()) << "queued while something plays";
    beep->End();
    manager->TimerTick();
    EXPECT_EQ(wave->Played, QStringList{QStringLiteral("matched.wav")});
    // A beep alert that finds the tune playing is dropped.
    beep->Play(QStringLiteral("still"));
    manager->AddToQueue(saBetIsPartiallyMatched);
    wave->End();
    manager->TimerTick();
    EXPECT_EQ(beep->Played.size(), 2);
    EXPECT_EQ(manager->QueuedCount(), 0);

    TWaveInfo info;
    QFile file(TBeepPlayer::TuneFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The expected length below is 545 + 437 ms of notes and 293 ms of pauses, 1275 ms in all,
    // with 2 ms of tolerance.
    ASSERT_TRUE(ReadWaveInfo(file.readAll(), info));
    EXPECT_EQ(info.BitsPerSample, 16);
    // Six notes of 109 ms (the last 437) with their pauses.
    EXPECT_NEAR(static_cast<double>(info.DurationMs), 5 * 109 + 437 + 15 + 15 + 124 + 15 + 124, 2);
}

TEST(SoundPlayers, BusyMessageStopMidTuneAndLastError)
{
    auto* fake = new TFakeBackend;
    // The player owns the backend; the raw pointer stays usable as long as the player exists.
    TSimpleWavePlayer player(std::unique_ptr<IAudioBackend>{fake});
    int completions = 0;
    player.OnComplete = [&completions](QObject*) { ++completions; };
    player.FileName = QStringLiteral("one.wav");
    player.Play();
    EXPECT_TRUE(player.IsPlaying());
    // Starting while busy has to throw, and the first sound goes on. If the call returned,
    // ADD_FAILURE would report it.
    try {
        player.Play();
        ADD_FAILURE() << "a second sound started";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Another sound is being played at the moment."));
    }
    // An end with an error still runs OnComplete and frees the player; otherwise the next Play
    // would throw as busy.
    fake->End(QStringLiteral("no such file"));
    EXPECT_EQ(completions, 1) << "a failed sound completes too";
    player.Play();
    EXPECT_EQ(fake->Played.size(), 2);

    auto* tune = new TFakeBackend;
    TBeepPlayer beeper(std::unique_ptr<IAudioBackend>{tune});
    int beeps = 0;
    beeper.OnComplete = [&beeps](QObject*) { ++beeps; };
    beeper.Play();
    EXPECT_TRUE(beeper.IsPlaying());
    // Stopping by hand is not a completion, so OnComplete stays silent and the count remains 0.
    beeper.Stop();
    EXPECT_FALSE(beeper.IsPlaying());
    EXPECT_EQ(tune->Stops, 1);
    EXPECT_EQ(beeps, 0);
    beeper.Play();
    tune->End(QStringLiteral("the speaker failed"));
    EXPECT_EQ(beeper.LastError(), QStringLiteral("the speaker failed"));
    EXPECT_EQ(beeps, 1);
    beeper.Play();
    // A new start clears the error kept from the sound before.
    EXPECT_TRUE(beeper.LastError().isEmpty());
}

TEST(SoundEffectBackend, MissingAndCorruptFilesStillFinish)
{
    QTemporaryDir folder;
    const QString corrupt = folder.filePath(QStringLiteral("corrupt.wav"));
    QFile file(corrupt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is passed because the text holds zero bytes, which would end it early. The 24
    // bytes are a valid 12-byte RIFF header, whose size field says 16 = 24 - 8, followed by junk
    // in place of chunks.
    file.write(QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
    file.close();
    const QString good = folder.filePath(QStringLiteral("good.wav"));
    ASSERT_TRUE(WriteWholeFile(good, ToneFile()));

    for (const QString& name : {folder.filePath(QStringLiteral("missing.wav")), corrupt, good}) {
        TSoundEffectBackend backend(nullptr, 300);
        int finished = 0;
        QObject::connect(&backend, &IAudioBackend::Finished, [&finished] { ++finished; });
        backend.Play(name);
        // The signal has to come even when nothing can be played, since an alert queue waiting for
        // the end would otherwise stand still.
        EXPECT_TRUE(PumpUntil([&] { return finished > 0; }, 5000)) << qPrintable(name);
        EXPECT_FALSE(backend.IsPlaying());
        // Leaves time for a second signal to arrive, which would raise the count to 2.
        PumpEvents(50);
        EXPECT_EQ(finished, 1) << "once";
    }
}

TEST(SoundEffectBackend, StopEndsTheSoundWithoutFinishing)
{
    TSoundEffectBackend backend(nullptr, 300);
    int finished = 0;
    QObject::connect(&backend, &IAudioBackend::Finished, [&finished] { ++finished; });
    backend.Play(TBeepPlayer::TuneFile());
    EXPECT_TRUE(backend.IsPlaying());
    backend.Stop();
    EXPECT_FALSE(backend.IsPlaying());
    // A late signal from the stopped sound would show up during this wait.
    PumpEvents(100);
    EXPECT_EQ(finished, 0);
}

TEST(WavePlayerNew, ASoundCompletesOnceEvenWhenItCannotPlay)
{
    QTemporaryDir folder;
    const QString good = folder.filePath(QStringLiteral("good.wav"));
    ASSERT_TRUE(WriteWholeFile(good, ToneFile()));
    for (const QString& name : {folder.filePath(QStringLiteral("missing.wav")), good}) {
        TWavePlayerNew player;
        int completions = 0;
        player.OnComplete = [&completions](QObject*) { ++completions; };
        player.FileName = name;
        player.Play();
        EXPECT_TRUE(PumpUntil([&] { return completions > 0; }, 8000)) << qPrintable(name);
        EXPECT_FALSE(player.IsPlaying());
        PumpEvents(50);
        EXPECT_EQ(completions, 1);
    }
}

TEST(WaveFiles, GeneratedAlertSoundsArePcmWaveAndDistinct)
{
    const QDir built(QCoreApplication::applicationDirPath() + QStringLiteral("/../app/Sound"));
    std::set<QByteArray> contents;
    for (const TAlertSound& sound : DefaultAlertSounds()) {
        QFile file(built.filePath(QString::fromLatin1(sound.FileName)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << sound.FileName << ": the build makes it beside the program";
        const QByteArray data = file.readAll();
        TWaveInfo info;
        ASSERT_TRUE(ReadWaveInfo(data, info)) << sound.FileName;
        EXPECT_EQ(info.Format, 1);
        EXPECT_EQ(info.Channels, 1);
        EXPECT_EQ(info.BitsPerSample, 16);
        EXPECT_EQ(info.SampleRate, 22050);
        // With a plain 44-byte header, this equality means that nothing but the samples follows
        // it.
        EXPECT_EQ(info.DataBytes + 44, data.size());
        EXPECT_GT(info.DurationMs, 50);
        EXPECT_LT(info.DurationMs, 1500) << "short";
        // The set compares whole files, so two identical sounds would leave fewer than 5 entries.
        contents.insert(data);
    }
    EXPECT_EQ(contents.size(), 5u);
}

TEST(WaveFiles, ChunksBeforeTheDataAndOddSizesAreRead)
{
    // The first 36 bytes are the 12-byte RIFF header and the 24-byte format chunk, so position 36
    // is where the data chunk starts. The inserted chunk takes 12 bytes: 8 of header, 3 of content
    // and 1 of padding. A reader that skipped only 11 would miss the data chunk.
    QByteArray wave = ToneFile(100);
    // A list chunk of odd size (padded) between the format and the data.
    wave.insert(36, QByteArray("LIST\x03\0\0\0abc\0", 12));
    TWaveInfo info;
    ASSERT_TRUE(ReadWaveInfo(wave, info));
    EXPECT_EQ(info.SampleRate, 8000);
    EXPECT_EQ(info.DurationMs, 100);
    // In order: no bytes, a bare tag, a wrong tag, a cut inside the format chunk, a cut before any
    // data chunk, and a format chunk under another name.
    for (const QByteArray& bad : {QByteArray(), QByteArray("RIFF"), QByteArray("RIFX\0\0\0\0WAVE", 12),
             wave.left(30), wave.left(36), QByteArray(wave).replace(12, 4, "fmtx")})
        EXPECT_FALSE(ReadWaveInfo(bad, info)) << bad.size();
}

TEST(WaveFiles, MutatedHeadersNeverCrashTheReader)
{
    // Keeping only 120 bytes makes the random changes hit the header often.
    const QByteArray original = ToneFile(20).left(120);
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(20261214);
    int accepted = 0;
    for (int round = 0; round < 5000; ++round) {
        QByteArray data = original;
        const int changes = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < changes; ++i) {
            const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(data.size()));
            switch (random() % 3) {
            case 0: data[at] = static_cast<char>(random() & 0xFF); break;
            case 1: data.truncate(at); break;
            default: data.insert(at, static_cast<char>(random() & 0xFF)); break;
            }
            // Truncating at position 0 empties the data, and the next change would then take a
            // remainder by zero.
            if (data.isEmpty())
                break;
        }
        TWaveInfo info;
        if (ReadWaveInfo(data, info)) {
            ++accepted;
            EXPECT_GE(info.DurationMs, 0);
        }
    }
    // Guards against a reader that passes the test by refusing everything.
    EXPECT_GT(accepted, 0);
}

TEST(SoundAlertHook, TheProgramsManagerTakesQueuedAlerts)
{
    AppOptions().SetPlaySoundOnInPlay(false);
    InstallSoundAlerts();
    QueueSoundAlert(saInplay);
    // The alert is handled once events are processed, so the queue is checked only after this.
    PumpEvents(10);
    EXPECT_EQ(SoundAlertManager().QueuedCount(), 0) << "taken and, switched off, dropped";
    FreeSoundAlertManager();
    FreeAppOptions();
}

TEST(RuleSoundOutput, RuleSoundsAreQueuedToTheUserInterfaceThreadAndABeepWaitsItsLength)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString wave = folder.filePath(QStringLiteral("rule.wav"));
    ASSERT_TRUE(WriteWholeFile(wave, MakePcmWave(SynthesizeTones({{440, 30, 0}}, 8000), 8000)));
    EXPECT_EQ(SoundOutput(), nullptr);
    InstallSoundAlerts();
    // Holding a shared pointer keeps the output object alive past the free below, which the last
    // call needs.
    const std::shared_ptr<ISoundOutput> output = SoundOutput();
    ASSERT_NE(output, nullptr);
    ASSERT_NE(RuleSounds(), nullptr);

    // Stands in for real time: the beeps' waits are added up as 250 + 40 = 290 ms instead of being
    // slept through.
    TManualClock clock;
    {
        TScopedClock scope(clock);
        // Rule actions call from the rule pool's threads.
        std::thread pool([&] {
            output->Beep(440, 250);
            output->PlayWave(wave);
            output->Beep(TRuleSounds::kToneSampleRate, 40);
        });
        // Joined inside the scope, so the manual clock is in place for as long as the thread can
        // call it.
        pool.join();
    }
    EXPECT_EQ(clock.SleptMs(), 290) << "each beep returns when it is over";
    // The thread has finished, but its requests wait as events for this thread and take effect
    // only in the next PumpEvents.
    EXPECT_EQ(RuleSounds()->ToneCount(), 0) << "nothing played off the user-interface thread";
    PumpEvents(10);
    EXPECT_EQ(RuleSounds()->ToneCount(), 2);
    EXPECT_EQ(RuleSounds()->LastWave(), wave);
    // A new file replaces the one playing.
    RuleSounds()->PlayWave(wave);
    PumpEvents(10);

    FreeSoundAlertManager();
    EXPECT_EQ(SoundOutput(), nullptr);
    EXPECT_EQ(RuleSounds(), nullptr);
    // A call still held after the free reaches nobody.
    EXPECT_NO_THROW(output->PlayWave(wave));
    PumpEvents(10);
    FreeAppOptions();
}
