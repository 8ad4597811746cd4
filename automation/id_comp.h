#pragma once

#include <model/persistent.h>

#include <atomic>

// A component with a process-wide unique Id. Ids are not streamed: an object
// read from a file or copied gets its own.
class TIdComp : public TComponent {
    Q_OBJECT
public:
    TIdComp();

    qint32 Id() const { return FId.load(std::memory_order_relaxed); }
    // Overwrites the Id (editor copies, apply-to-all copies).
    void SetId(qint32 value) { FId.store(value, std::memory_order_relaxed); }

    // The next Id of the process: 1 first, then counting up, unique across
    // threads. Apply-to-all Ids come from the same counter.
    static qint32 NewId();

private:
    std::atomic<qint32> FId;
};
