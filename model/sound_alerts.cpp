/*
 * Passes alerts from any thread to a replaceable handler, and separately holds the sound output
 * behind its own lock.
 */
#include <model/sound_alerts.h>

#include <model/installed_hook.h>
#include <model/main_thread_notify.h>

#include <exception>
#include <mutex>
#include <utility>

namespace {

TInstalledHook<void(TSoundAlert)>& Handler()
{
    static TInstalledHook<void(TSoundAlert)> hook;
    return hook;
}

std::mutex OutputLock;
std::shared_ptr<ISoundOutput>& InstalledOutput()
{
    static std::shared_ptr<ISoundOutput> output;
    return output;
}

} // namespace

void QueueSoundAlert(TSoundAlert alert)
{
    auto handler = Handler().Get();
    if (!handler)
        return;
    try {
        // The handler is picked at queueing and travels with the alert, so one installed later
        // does not receive alerts already queued.
        QueueOnMainThread([handler = std::move(handler), alert] { (*handler)(alert); });
    } catch (const std::exception&) {
        // No event loop to sound it on: an alert is never worth a failure.
    }
}

void SetSoundAlertHandler(std::function<void(TSoundAlert)> handler)
{
    Handler().Install(std::move(handler));
}

std::shared_ptr<ISoundOutput> SoundOutput()
{
    std::lock_guard<std::mutex> guard(OutputLock);
    return InstalledOutput();
}

std::shared_ptr<ISoundOutput> SetSoundOutput(std::shared_ptr<ISoundOutput> output)
{
    std::lock_guard<std::mutex> guard(OutputLock);
    // The old output leaves through the return value, so its last reference is not dropped while
    // the lock is held.
    return std::exchange(InstalledOutput(), std::move(output));
}
