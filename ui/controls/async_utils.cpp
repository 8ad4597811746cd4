#include <ui/controls/async_utils.h>

#include <model/clock.h>
#include <model/events.h>
#include <model/main_thread_notify.h>
#include <ui/controls/desktop_helpers.h>

#include <memory>

namespace {

// What the worker waits on and what ends the pulse.
class TDummy final : public TObject {
public:
    void DoWait(TObject*, void*) { Clock().Sleep(kBusyCursorPulseMs); }
    // Whatever the wait did, the level it began ends here.
    void DoWaitCompleted(TObject*, void*, const Exception*) { EndBusyCursor(); }
};

} // namespace

void ShowBusyCursorAsync()
{
    BeginBusyCursor();
    try {
        // The worker's events own the object; it goes when the thread lets
        // them go, after the completion.
        const auto dummy = std::make_shared<TDummy>();
        ExecDataInWorkThreadQueued(
            TWorkContext::Unbound(), dummy.get(),
            [dummy](TObject* sender, void* data) { dummy->DoWait(sender, data); },
            [dummy](TObject* sender, void* data, const Exception* ex) { dummy->DoWaitCompleted(sender, data, ex); });
    } catch (...) {
        // No worker, no completion: the pulse ends now, and quietly.
        EndBusyCursor();
    }
}
