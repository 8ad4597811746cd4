#pragma once

#include <automation/actions/action_family.h>

#include <QString>

#include <memory>

// The small actions: a beep, a wave file, the market brought in front of
// the user, nothing at all (a rule kept for its conditions), and another
// rule's number of executions set back to 0. All but the dummy release the
// strategy pass first, so none of them holds it.

inline constexpr char SSoundFileMissing[] = "Sound file (%1) does not exist.";
inline constexpr char SSoundFileNotWave[] = "Sound file (%1) is not a wave file.";
inline constexpr char SNoLinkedRule[] = "A rule is not associated with the action!";

// What a rule may sound: tones the speaker can make, not longer than 10 s,
// and regular ".wav" files up to 50 MB that start as RIFF/WAVE.
inline constexpr int MinBeepFrequencyHz = 37;
inline constexpr int MaxBeepFrequencyHz = 32767;
inline constexpr int MaxBeepDurationMs = 10000;
inline constexpr qint64 MaxSoundFileBytes = 50LL * 1024 * 1024;

// Raises SSoundFileMissing when nothing is at `path`, SSoundFileNotWave
// when it is not a wave file as above (`shownName` fills both), and the
// system's error text when its start cannot be read.
void CheckSoundFile(const QString& path, const QString& shownName);

// "Play Beep".
class TBeepAction : public TRuleAction {
    Q_OBJECT
    Q_PROPERTY(int Frequency READ Frequency WRITE SetFrequency)
    Q_PROPERTY(int Duration READ Duration WRITE SetDuration)
public:
    int Frequency() const { return FFrequency; }
    void SetFrequency(int value) { FFrequency = value; }
    int Duration() const { return FDuration; }
    void SetDuration(int value) { FDuration = value; }

    // Needs no rule; returns when the tone is over. A frequency outside
    // 37 - 32,767 Hz is silent; the tone lasts at most 10 s.
    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;

private:
    int FFrequency = 500;
    int FDuration = 20;
};

// "Play Sound".
class TPlaySoundAction : public TRuleAction {
    Q_OBJECT
    Q_PROPERTY(QString SoundFn READ SoundFn WRITE SetSoundFn)
public:
    QString SoundFn() const { return FSoundFn; }
    void SetSoundFn(const QString& value) { FSoundFn = value; }

    // Plays the trimmed file name (CheckSoundFile first) without waiting for
    // its end; nothing without a rule.
    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;

private:
    QString FSoundFn;
};

// "Show Market": the main window shows the market, later, on the
// user-interface thread; the action does not wait for it.
class TMarketDisplayAction : public TMarketAction {
    Q_OBJECT
public:
    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;
};

// "Dummy": the executor releases the pass; the action does nothing.
class TDummyAction : public TRuleAction {
    Q_OBJECT
public:
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;
};

// "Reset Rule's Number of Executions": the linked rule may execute again.
// The link is the one of the rule in the strategy, resolved when the
// strategy was loaded; a working copy's own is not used.
class TResetExecCountAction : public TLinkedRuleAction {
    Q_OBJECT
public:
    void Exec(const std::shared_ptr<IWaitIntf>& wait) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    QString GetActionDescr() const override;
};

// Settings-frame class names.
inline constexpr char BeepActionFrameClass[] = "TBeepActionSettingsFrame";
inline constexpr char PlaySoundActionFrameClass[] = "TPlaySoundActionFrame";
inline constexpr char ShowMarketActionFrameClass[] = "TShowMarketActionFrame";
inline constexpr char DummyActionFrameClass[] = "TDummyActionFrame";
inline constexpr char ResetExecCountActionFrameClass[] = "TResetExecCountActionFrame";
