#include <automation/object_release.h>

#include <model/exception.h>
#include <model/main_thread_notify.h>

namespace {

// The carrier of one release. The end event is told exactly once, also when
// the work is dropped without having run.
class TObjectReleaseJob {
public:
    TObjectReleaseJob(std::shared_ptr<void> obj, TObjEndEvent endEvent)
        : FObj(std::move(obj))
        , FEndEvent(std::move(endEvent))
    {
    }
    TObjectReleaseJob(const TObjectReleaseJob&) = delete;
    TObjectReleaseJob& operator=(const TObjectReleaseJob&) = delete;
    ~TObjectReleaseJob() { Run(); }

    void Run()
    {
        if (FDone)
            return;
        FDone = true;
        const void* key = FObj.get();
        // A destructor cannot fail, so the end event never carries an error
        // from here.
        FObj.reset();
        if (FEndEvent)
            FEndEvent(key, nullptr);
    }

    // Gives the object back untouched (the worker did not start).
    std::shared_ptr<void> Cancel()
    {
        FDone = true;
        return std::move(FObj);
    }

private:
    std::shared_ptr<void> FObj;
    TObjEndEvent FEndEvent;
    bool FDone = false;
};

} // namespace

void FreeObjectInBackground(std::shared_ptr<void>& obj, TObjEndEvent endEvent)
{
    // Ours is handed over before the worker may run, so that the worker's
    // reference is the last one this side holds.
    auto job = std::make_shared<TObjectReleaseJob>(std::move(obj), std::move(endEvent));
    try {
        ExecInWorkerThread(TWorkContext::Unbound(), [job](TObject*) { job->Run(); });
    } catch (...) {
        // Nobody is told of a release that never happened.
        obj = job->Cancel();
        throw;
    }
}
