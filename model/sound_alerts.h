#pragma once

#include <QString>

#include <functional>
#include <memory>

// The alerts the program can sound, for matched bets, a market turning
// in-play or being suspended, and an event about to start.
enum TSoundAlert { saBetIsFullyMatched, saBetIsPartiallyMatched, saInplay, saSuspended, saPrestart };

// Queues an alert from any thread: the installed handler receives it on the
// user-interface thread, in the order queued. Without a handler, or without
// an application object to run the queue, the alert is dropped.
void QueueSoundAlert(TSoundAlert alert);

// Installs the receiver of queued alerts (the window layer's alert manager);
// an empty function removes it.
void SetSoundAlertHandler(std::function<void(TSoundAlert)> handler);

// The sound device of the rule actions: a tone and a wave file. The window
// layer installs it; without it rules play nothing. Any thread may call it.
class ISoundOutput {
public:
    virtual ~ISoundOutput() = default;
    // Sounds a tone and returns when it is over.
    virtual void Beep(int frequencyHz, int durationMs) = 0;
    // Stops the wave file the program is playing and starts `fileName`
    // without waiting for its end. Raises Exception when it cannot start.
    virtual void PlayWave(const QString& fileName) = 0;
};

// The installed output; none when nothing is installed.
std::shared_ptr<ISoundOutput> SoundOutput();
// Installs the output (none removes it) and gives back the one it replaces.
std::shared_ptr<ISoundOutput> SetSoundOutput(std::shared_ptr<ISoundOutput> output);
