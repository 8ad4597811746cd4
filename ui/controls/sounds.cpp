/*
 * Plays alert sounds through a paced queue and rule sounds at once, using Qt's audio classes. An
 * alert's options are read when its turn comes; it then goes to the tune player or the wave
 * player, and the end their backend reports starts the pause before the next alert. Rule sounds
 * are posted to the main thread, where a tone gets an audio sink of its own while wave files share
 * one player. Two globals own these parts, and posted calls test them because they may be freed
 * before the call runs.
 */
#include <ui/controls/sounds.h>

#include <ui/controls/wave_file.h>

#include <model/app_options.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>

#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

// The start of a wave file tells its length; a missing or foreign file has none.
qint64 WaveDurationMs(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    TWaveInfo info;
    // A result of 0 leaves the watchdog in TSoundEffectBackend::Play with nothing but its grace
    // time.
    return ReadWaveInfo(file.read(64 * 1024), info) ? info.DurationMs : 0;
}

// The notes of the alert tune: frequency, length and the pause after each.
const std::vector<TTone>& AlertTune()
{
    // The notes take 982 ms and the pauses 293 ms, so the tune lasts 1275 ms.
    static const std::vector<TTone> tune{
        {392, 109, 15}, {392, 109, 15}, {392, 109, 124}, {494, 109, 15}, {588, 109, 124}, {784, 437, 0}};
    return tune;
}

struct TAlertChoice {
    bool On;
    TSoundKind Kind;
    QString FileName;
};

// The numbers in the option names do not follow the order of the cases, so check the pairing of
// switch, kind and file when adding an alert. A value outside the enumeration comes back switched
// off.
TAlertChoice ChoiceOf(const TOptions& options, TSoundAlert alert)
{
    switch (alert) {
    case saBetIsFullyMatched:
        return {options.PlaySoundOnFullyMatched(), options.SoundKind5(), options.SoundFn5()};
    case saBetIsPartiallyMatched:
        return {options.PlaySoundOnPartiallyMatched(), options.SoundKind4(), options.SoundFn4()};
    case saInplay:
        return {options.PlaySoundOnInPlay(), options.SoundKind2(), options.SoundFn2()};
    case saSuspended:
        return {options.PlaySoundOnSuspended(), options.SoundKind3(), options.SoundFn3()};
    case saPrestart:
        return {options.PlaySoundBeforeEventStart(), options.SoundKind1(), options.SoundFn1()};
    }
    return {false, skBeeps, QString()};
}

std::unique_ptr<IAudioBackend> OrSoundEffect(std::unique_ptr<IAudioBackend> backend)
{
    return backend ? std::move(backend) : std::make_unique<TSoundEffectBackend>();
}

std::unique_ptr<TSoundAlertManager> GlobalManager;
std::unique_ptr<TRuleSounds> GlobalRuleSounds;

// How long a tone may outlast its length before its sink is let go.
constexpr int ToneGraceMs = 1000;

// The rule actions' output: every sound is queued to the program's rule
// sounds, which live on the user-interface thread.
class TQueuedSoundOutput final : public ISoundOutput {
public:
    void Beep(int frequencyHz, int durationMs) override
    {
        try {
            QueueOnMainThread([frequencyHz, durationMs] {
                if (GlobalRuleSounds)
                    GlobalRuleSounds->PlayTone(frequencyHz, durationMs);
            });
        } catch (const Exception&) {
            // No event loop, no sound.
            return;
        }
        // The caller waits for the tone's end, as for a speaker's beep.
        Clock().Sleep(durationMs);
    }

    // Returns as soon as the call is queued; unlike Beep it does not wait for the sound to end.
    // The name is captured by value because the call runs later.
    void PlayWave(const QString& fileName) override
    {
        QueueOnMainThread([fileName] {
            if (GlobalRuleSounds)
                GlobalRuleSounds->PlayWave(fileName);
        });
    }
};

} // namespace

// ---------------------------------------------------------------- QSoundEffect

TSoundEffectBackend::TSoundEffectBackend(QObject* parent, int graceMs)
    : IAudioBackend(parent), FGraceMs(graceMs)
{
    // On a timeout a sound that had started counts as played and finishes with an empty text; one
    // that never became ready finishes with an error.
    FWatchdog.setSingleShot(true);
    connect(&FWatchdog, &QTimer::timeout, this, [this] {
        Finish(FStarted ? QString() : QStringLiteral("%1 did not play").arg(FFileName));
    });
}

TSoundEffectBackend::~TSoundEffectBackend()
{
    Stop();
}

// The watchdog's time is the file's length, capped at ten minutes, plus the grace. With the
// default grace of 2000 ms, a 3000 ms file gets 5000 ms, an unreadable one 2000 ms and a
// twenty-minute one 602000 ms. The cap also keeps the value within an int.
void TSoundEffectBackend::Play(const QString& fileName)
{
    Stop();
    FFileName = fileName;
    FStarted = false;
    // A new effect per sound: one effect's state never leaks into the next.
    FEffect = new QSoundEffect(this);
    // The handlers hold their own pointer and compare it with FEffect, so a late signal from a
    // replaced effect is ignored.
    QSoundEffect* effect = FEffect;
    connect(effect, &QSoundEffect::statusChanged, this, [this, effect] {
        if (effect != FEffect)
            return;
        if (effect->status() == QSoundEffect::Error)
            Finish(QStringLiteral("%1 cannot be played").arg(FFileName));
        else if (effect->status() == QSoundEffect::Ready && !FStarted) {
            // Set before play() because the playingChanged handler takes a stop for the end only
            // once the sound has started. It also keeps a repeated Ready status from starting the
            // sound twice.
            FStarted = true;
            effect->play();
        }
    });
    connect(effect, &QSoundEffect::playingChanged, this, [this, effect] {
        if (effect == FEffect && FStarted && !effect->isPlaying())
            Finish(QString());
    });
    // Whatever the device does, the sound ends by its length plus the grace.
    FWatchdog.start(static_cast<int>(std::min<qint64>(WaveDurationMs(fileName), 10 * 60 * 1000)) + FGraceMs);
    // Comes last: loading may report a status during this call, and the handlers and the watchdog
    // must be in place by then.
    effect->setSource(QUrl::fromLocalFile(fileName));
}

// The order matters. FEffect is cleared first, so IsPlaying is already false; the handlers are
// disconnected before stop(), so stopping does not look like a natural end. Deletion is deferred
// because Finish can get here from inside one of the effect's own signals.
void TSoundEffectBackend::Stop()
{
    FWatchdog.stop();
    if (!FEffect)
        return;
    QSoundEffect* effect = std::exchange(FEffect, nullptr);
    effect->disconnect(this);
    effect->stop();
    effect->deleteLater();
}

// A cleared FEffect means the sound was stopped or has already finished, which keeps Finished to
// one emission per Play. Stop runs before the signal, so a listener may start the next sound from
// its handler.
void TSoundEffectBackend::Finish(const QString& error)
{
    if (!FEffect)
        return;
    Stop();
    emit Finished(error);
}

// ---------------------------------------------------------------- beeps

TBeepPlayer::TBeepPlayer(std::unique_ptr<IAudioBackend> backend, QObject* parent)
    : QObject(parent), FBackend(OrSoundEffect(std::move(backend)))
{
    connect(FBackend.get(), &IAudioBackend::Finished, this, [this](const QString& error) {
        // Stored before the callback so that OnComplete can read LastError.
        FLastError = error;
        if (OnComplete)
            OnComplete(this);
    });
}

TBeepPlayer::~TBeepPlayer()
{
    Stop();
}

QString TBeepPlayer::TuneFile()
{
    // Made once per process in the temporary folder, removed at exit.
    struct TTune {
        TTune()
        {
            // The process id keeps two running copies of the program from overwriting or removing
            // each other's file.
            const QString path = QDir::temp().filePath(
                QStringLiteral("skelvor-alert-tune-%1.wav").arg(QCoreApplication::applicationPid()));
            constexpr int rate = 22050;
            if (WriteWholeFile(path, MakePcmWave(SynthesizeTones(AlertTune(), rate), rate)))
                FileName = path;
        }
        ~TTune()
        {
            if (!FileName.isEmpty())
                QFile::remove(FileName);
        }
        QString FileName;
    };
    // A failed write is remembered too: the name stays empty for the whole process and the write
    // is not tried again.
    static const TTune tune;
    return tune.FileName;
}

// Starts over if the tune is already playing. When there is no tune file, OnComplete runs before
// Play returns, so callers must be ready for completion inside the call.
void TBeepPlayer::Play()
{
    Stop();
    FLastError.clear();
    const QString tune = TuneFile();
    if (tune.isEmpty()) {
        FLastError = QStringLiteral("The alert tune could not be written.");
        if (OnComplete)
            OnComplete(this);
        return;
    }
    FBackend->Play(tune);
}

void TBeepPlayer::Stop()
{
    FBackend->Stop();
}

bool TBeepPlayer::IsPlaying() const
{
    return FBackend->IsPlaying();
}

// ---------------------------------------------------------------- wave files

TSimpleWavePlayer::TSimpleWavePlayer(std::unique_ptr<IAudioBackend> backend, QObject* parent)
    : QObject(parent), FBackend(OrSoundEffect(std::move(backend)))
{
    // The backend's error text is dropped here, so OnComplete cannot tell a failed sound from a
    // played one. Exceptions are caught because they must not travel through Qt's signal delivery.
    connect(FBackend.get(), &IAudioBackend::Finished, this, [this] {
        try {
            if (OnComplete)
                OnComplete(this);
        } catch (const std::exception& e) {
            qWarning("After a sound: %s", e.what());
        }
    });
}

TSimpleWavePlayer::~TSimpleWavePlayer()
{
    FBackend->Stop();
}

void TSimpleWavePlayer::Play()
{
    if (FBackend->IsPlaying())
        throw Exception(QStringLiteral("Another sound is being played at the moment."));
    FBackend->Play(FileName);
}

bool TSimpleWavePlayer::IsPlaying() const
{
    return FBackend->IsPlaying();
}

// A bad source may be reported both as invalid media and as an error; Complete acts on the first
// report and ignores the second.
TWavePlayerNew::TWavePlayerNew(QObject* parent)
    : QObject(parent), FMPlayer(new QMediaPlayer(this)), FOutput(new QAudioOutput(this))
{
    // Without an audio output the media player plays silently.
    FMPlayer->setAudioOutput(FOutput);
    connect(FMPlayer, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
            Complete();
    });
    // A sound that cannot play has ended as far as the caller goes.
    connect(FMPlayer, &QMediaPlayer::errorOccurred, this, [this] { Complete(); });
}

TWavePlayerNew::~TWavePlayerNew()
{
    FMPlayer->disconnect(this);
    Stop();
}

void TWavePlayerNew::Play()
{
    Stop();
    // Set before the source, so that a failure reported while it is being set reaches Complete,
    // which clears the flag again.
    FPlaying = true;
    FMPlayer->setSource(QUrl::fromLocalFile(FileName));
    // The source may have failed at once.
    if (FPlaying)
        FMPlayer->play();
}

void TWavePlayerNew::Stop()
{
    // Cleared first, so status changes caused by stopping or by emptying the source are ignored by
    // Complete and OnComplete does not run.
    FPlaying = false;
    if (FMPlayer->playbackState() != QMediaPlayer::StoppedState)
        FMPlayer->stop();
    FMPlayer->setSource(QUrl());
}

bool TWavePlayerNew::IsPlaying() const
{
    return FPlaying;
}

void TWavePlayerNew::Complete()
{
    if (!FPlaying)
        return;
    // Cleared before stop() so signals raised by it do not re-enter, and before the callback so
    // that OnComplete sees the player as idle and may call Play again.
    FPlaying = false;
    FMPlayer->stop();
    if (OnComplete)
        OnComplete(this);
}

// ---------------------------------------------------------------- alerts

TSoundAlertManager::TSoundAlertManager(std::unique_ptr<IAudioBackend> waveBackend,
    std::unique_ptr<IAudioBackend> beepBackend, int intervalMs, TOptions* options, QObject* parent)
    : QObject(parent)
    , FBeepPlayer(std::move(beepBackend))
    , FWavePlayer(std::move(waveBackend))
    , FOptions(options)
{
    FTimer.setInterval(intervalMs);
    FTimer.setSingleShot(false);
    connect(&FTimer, &QTimer::timeout, this, &TSoundAlertManager::TimerTick);
    FBeepPlayer.OnComplete = [this](QObject*) { PlayerComplete(); };
    FWavePlayer.OnComplete = [this](QObject*) { PlayerComplete(); };
}

// The callbacks are cleared because FTimer is destroyed before the two players; a completion
// arriving in between would use a dead timer.
TSoundAlertManager::~TSoundAlertManager()
{
    FTimer.stop();
    FBeepPlayer.OnComplete = nullptr;
    FWavePlayer.OnComplete = nullptr;
    FBeepPlayer.Stop();
}

TOptions& TSoundAlertManager::Options() const
{
    return FOptions ? *FOptions : AppOptions();
}

bool TSoundAlertManager::IsPlaying() const
{
    return FBeepPlayer.IsPlaying() || FWavePlayer.IsPlaying();
}

// Plays at once only when nothing sounds and no pause is running. An alert that arrives during a
// sound or in the pause after it stays queued, so sounds neither overlap nor follow too closely.
void TSoundAlertManager::AddToQueue(TSoundAlert alert)
{
    FQueue.push_back(alert);
    if (!IsPlaying() && !FTimer.isActive())
        PlayNext();
}

void TSoundAlertManager::TimerTick()
{
    // The timer repeats by itself; stopping it here makes it fire once per start.
    FTimer.stop();
    PlayNext();
}

void TSoundAlertManager::PlayNext()
{
    if (FQueue.empty())
        return;
    const TSoundAlert alert = FQueue.front();
    // Removed before it is tried, so an alert that is switched off or fails to play is not tried
    // again.
    FQueue.pop_front();
    try {
        const TAlertChoice choice = ChoiceOf(Options(), alert);
        if (!choice.On)
            return;
        if (choice.Kind == skSoundFn) {
            // Tested first because Play throws while a sound is on.
            if (!FWavePlayer.IsPlaying()) {
                FWavePlayer.FileName = choice.FileName;
                FWavePlayer.Play();
                emit AlertPlayed(alert, choice.FileName);
            }
        } else if (!FBeepPlayer.IsPlaying()) {
            FBeepPlayer.Play();
            emit AlertPlayed(alert, TBeepPlayer::TuneFile());
        }
    } catch (const std::exception& e) {
        qWarning("Sound alert not played: %s", e.what());
    }
}

// The pause runs from the end of a sound, not its start: with the default 1000 ms, the alert after
// a 1275 ms tune begins about 2275 ms after the tune did. With an empty queue the timer stays off
// and the next alert plays without delay.
void TSoundAlertManager::PlayerComplete()
{
    if (FQueue.empty())
        return;
    FTimer.stop();
    FTimer.start();
}

TSoundAlertManager& SoundAlertManager()
{
    if (!GlobalManager)
        GlobalManager = std::make_unique<TSoundAlertManager>();
    return *GlobalManager;
}

void InstallSoundAlerts()
{
    SoundAlertManager();
    // The handler tests GlobalManager instead of calling SoundAlertManager(), which would create a
    // new manager for an alert arriving after the old one was freed.
    SetSoundAlertHandler([](TSoundAlert alert) {
        if (GlobalManager)
            GlobalManager->AddToQueue(alert);
    });
    if (!GlobalRuleSounds)
        GlobalRuleSounds = std::make_unique<TRuleSounds>();
    SetSoundOutput(std::make_shared<TQueuedSoundOutput>());
}

// Both routes are removed before their targets are destroyed, so no new sound is sent to a dying
// object. Rule sounds already queued find a null global and do nothing.
void FreeSoundAlertManager()
{
    SetSoundAlertHandler({});
    SetSoundOutput(nullptr);
    GlobalManager.reset();
    GlobalRuleSounds.reset();
}

TRuleSounds* RuleSounds()
{
    return GlobalRuleSounds.get();
}

// ---------------------------------------------------------------- rule sounds

TRuleSounds::TRuleSounds(QObject* parent)
    : QObject(parent)
{
}

TRuleSounds::~TRuleSounds()
{
    for (QAudioSink* sink : findChildren<QAudioSink*>())
        sink->stop();
}

// Tones do not stop one another, since each has its own sink. The count goes up before the checks,
// so silent tones are counted too. The upper limit is 24000 Hz: 23999 passes, 24000 does not.
void TRuleSounds::PlayTone(int frequencyHz, int durationMs)
{
    ++FToneCount;
    if (durationMs <= 0 || frequencyHz <= 0 || frequencyHz >= kToneSampleRate / 2)
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;
    QAudioFormat format;
    format.setSampleRate(kToneSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const std::vector<qint16> samples = SynthesizeTones({{static_cast<double>(frequencyHz), durationMs, 0}},
        kToneSampleRate);
    auto* sink = new QAudioSink(device, format, this);
    // The buffer belongs to the sink and is deleted with it, so the data lasts as long as the sink
    // may read it. The byte array copies the samples, which are gone when this method returns.
    auto* buffer = new QBuffer(sink);
    buffer->setData(QByteArray(reinterpret_cast<const char*>(samples.data()),
        static_cast<qsizetype>(samples.size() * sizeof(qint16))));
    buffer->open(QIODevice::ReadOnly);
    connect(sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
        // Idle means the buffer has run out, the normal end of a tone; a stop matters here only
        // when it came from an error.
        if (state == QAudio::IdleState || (state == QAudio::StoppedState && sink->error() != QAudio::NoError))
            EndTone(sink);
    });
    // A device that never reports the end still lets the sink go.
    QTimer::singleShot(durationMs + ToneGraceMs, sink, [this, sink] { EndTone(sink); });
    // Started last, with the state handler and the time limit already set. The limit is bound to
    // the sink and lapses if the sink is deleted earlier; a 200 ms tone is given up after 1200 ms.
    sink->start(buffer);
}

// Disconnected first so that stop() does not call back into this method. Deletion is deferred
// because the call may come from the sink's own signal.
void TRuleSounds::EndTone(QAudioSink* sink)
{
    sink->disconnect(this);
    sink->stop();
    sink->deleteLater();
}

void TRuleSounds::PlayWave(const QString& fileName)
{
    FLastWave = fileName;
    // Created with the first file and then reused, so a program without wave actions never sets up
    // a media player here.
    if (!FWavePlayer)
        FWavePlayer = std::make_unique<TWavePlayerNew>();
    FWavePlayer->Stop();
    FWavePlayer->FileName = fileName;
    FWavePlayer->Play();
}
