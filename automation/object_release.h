#pragma once

#include <functional>
#include <memory>

class Exception;

// Told when a background release has ended: the released object (for its
// identity only: it may be gone) and the error of the release, or none.
using TObjEndEvent = std::function<void(const void* obj, const Exception* error)>;

// Takes `obj` over and lets go of it on a tracked worker thread, then calls
// `endEvent` (when set) on that thread. Whoever else still holds the object
// keeps it; the worker only drops this reference, so nothing here waits for
// the object. Raises when no worker can be started (the program is closing):
// `obj` is then left as it was and the end event is not called.
void FreeObjectInBackground(std::shared_ptr<void>& obj, TObjEndEvent endEvent);
