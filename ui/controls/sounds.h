#pragma once

#include <model/sound_alerts.h>

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class QAudioOutput;
class QAudioSink;
class QMediaPlayer;
class QSoundEffect;
class TOptions;

// Plays one wave file at a time and says when it has ended.
class IAudioBackend : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Starts playing; Finished follows exactly once, with an empty text when
    // the sound played, else what went wrong. Playing again first stops.
    virtual void Play(const QString& fileName) = 0;
    // Stops at once; no Finished follows.
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;

signals:
    void Finished(const QString& error);
};

// Wave files through QSoundEffect. A sound that fails to load, or whose end
// never comes (no audio device), still finishes: on the error, or at the
// sound's length plus `graceMs`.
class TSoundEffectBackend final : public IAudioBackend {
    Q_OBJECT

public:
    static constexpr int kDefaultGraceMs = 2000;
    explicit TSoundEffectBackend(QObject* parent = nullptr, int graceMs = kDefaultGraceMs);
    ~TSoundEffectBackend() override;

    void Play(const QString& fileName) override;
    void Stop() override;
    bool IsPlaying() const override { return FEffect != nullptr; }

private:
    void Finish(const QString& error);

    int FGraceMs;
    QString FFileName;
    QSoundEffect* FEffect = nullptr;
    bool FStarted = false;
    QTimer FWatchdog;
};

// The six-note alert tune, made once as a wave file and played through a
// backend; Stop ends it at once.
class TBeepPlayer : public QObject {
    Q_OBJECT

public:
    explicit TBeepPlayer(std::unique_ptr<IAudioBackend> backend = nullptr, QObject* parent = nullptr);
    ~TBeepPlayer() override;

    void Play();
    void Stop();
    bool IsPlaying() const;
    const QString& LastError() const { return FLastError; }
    std::function<void(QObject* sender)> OnComplete;

    // The tune's file (made on first use); empty when it cannot be written.
    static QString TuneFile();

private:
    std::unique_ptr<IAudioBackend> FBackend;
    QString FLastError;
};

// Plays one wave file at a time; a second Play while one plays fails.
class TSimpleWavePlayer : public QObject {
    Q_OBJECT

public:
    explicit TSimpleWavePlayer(std::unique_ptr<IAudioBackend> backend = nullptr, QObject* parent = nullptr);
    ~TSimpleWavePlayer() override;

    QString FileName;
    std::function<void(QObject* sender)> OnComplete;

    // Raises Exception "Another sound is being played at the moment." while
    // a sound plays.
    void Play();
    bool IsPlaying() const;

private:
    std::unique_ptr<IAudioBackend> FBackend;
};

// A media player for the previews of the options and the rule action that
// plays a sound: a new Play stops the old sound.
class TWavePlayerNew : public QObject {
    Q_OBJECT

public:
    explicit TWavePlayerNew(QObject* parent = nullptr);
    ~TWavePlayerNew() override;

    QString FileName;
    // At the sound's end, and when it cannot be played.
    std::function<void(QObject* sender)> OnComplete;

    void Play();
    void Stop();
    bool IsPlaying() const;

private:
    void Complete();

    QMediaPlayer* FMPlayer;
    QAudioOutput* FOutput;
    bool FPlaying = false;
};

// Plays the alerts one at a time, `intervalMs` apart, by the options' switch,
// kind and file of each.
class TSoundAlertManager : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultIntervalMs = 1000;
    // Null backends play through QSoundEffect; null options are AppOptions().
    explicit TSoundAlertManager(std::unique_ptr<IAudioBackend> waveBackend = nullptr,
        std::unique_ptr<IAudioBackend> beepBackend = nullptr, int intervalMs = kDefaultIntervalMs,
        TOptions* options = nullptr, QObject* parent = nullptr);
    ~TSoundAlertManager() override;

    void AddToQueue(TSoundAlert alert);
    bool IsPlaying() const;
    int QueuedCount() const { return static_cast<int>(FQueue.size()); }
    const QTimer& Timer() const { return FTimer; }
    // The timer's tick: plays the next alert.
    void TimerTick();

signals:
    // An alert's sound was started: its wave file, or the tune's file for
    // the beeps. What the program sounded, for whoever listens (tests).
    void AlertPlayed(TSoundAlert alert, const QString& fileName);

private:
    void PlayNext();
    void PlayerComplete();
    TOptions& Options() const;

    std::deque<TSoundAlert> FQueue;
    TBeepPlayer FBeepPlayer;
    TSimpleWavePlayer FWavePlayer;
    QTimer FTimer;
    TOptions* FOptions;
};

// The sounds of the rule actions on the user-interface thread: tones
// through the default audio output, wave files through one media player (a
// new file stops the old one). Without an audio device nothing is heard.
class TRuleSounds : public QObject {
    Q_OBJECT

public:
    // Tones are sampled at this rate; those above half of it are inaudible
    // anyway and would only alias into audible ones, so they stay silent.
    static constexpr int kToneSampleRate = 48000;

    explicit TRuleSounds(QObject* parent = nullptr);
    ~TRuleSounds() override;

    void PlayTone(int frequencyHz, int durationMs);
    void PlayWave(const QString& fileName);

    // What was asked for (tests).
    int ToneCount() const { return FToneCount; }
    const QString& LastWave() const { return FLastWave; }

private:
    void EndTone(QAudioSink* sink);

    std::unique_ptr<TWavePlayerNew> FWavePlayer;
    int FToneCount = 0;
    QString FLastWave;
};

// The program's alert manager, made on first use on the user-interface
// thread; InstallSoundAlerts routes QueueSoundAlert to it and installs the
// rule actions' sound output, which queues their sounds to RuleSounds().
TSoundAlertManager& SoundAlertManager();
void InstallSoundAlerts();
// Removes both routes and frees the manager and the rule sounds (a playing
// sound stops).
void FreeSoundAlertManager();
// The rule sounds while installed, else none. User-interface thread only.
TRuleSounds* RuleSounds();
