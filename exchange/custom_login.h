#pragma once

#include <model/events.h>

#include <QString>

#include <functional>
#include <memory>

class Exception;

// The common base of the ways a user logs in: one object per login turns
// the user's credentials into a session token. The session calls Login and
// learns the outcome from OnComplete, fired once on the user-interface
// thread, with a token or with an exception.
//
// Work on other threads holds the login by shared_ptr, so the owner may let
// go of it inside OnComplete.
class TCustomLogin : public TObject, public std::enable_shared_from_this<TCustomLogin> {
public:
    // A login ended: with a token (and the user name, the extra information
    // as JSON text and the simulation choice) or with `ex`.
    using TCompleteEvent = std::function<void(TObject* sender, const QString& token,
        const QString& username, const QString& extraInfoJson, bool simMode, const Exception* ex)>;
    // A progress text for the status bar.
    using TProgressEvent = std::function<void(TObject* sender, const QString& statusMsg)>;

    TCustomLogin() = default;
    ~TCustomLogin() override;
    TCustomLogin(const TCustomLogin&) = delete;
    TCustomLogin& operator=(const TCustomLogin&) = delete;

    // Starts the login with the application key; the outcome comes through
    // OnComplete. Raises only when the login cannot start at all.
    virtual void Login(const QString& appKey) = 0;

    // The events are set and fired on the user-interface thread only.
    const TCompleteEvent& OnComplete() const { return FOnComplete; }
    void SetOnComplete(TCompleteEvent event) { FOnComplete = std::move(event); }
    const TProgressEvent& OnProgress() const { return FOnProgress; }
    void SetOnProgress(TProgressEvent event) { FOnProgress = std::move(event); }

protected:
    // Fire the events when they are set.
    void DoComplete(const QString& token, const QString& username, const QString& extraInfoJson,
        bool simMode, const Exception* ex);
    void DoProgress(const QString& statusMsg);

private:
    TCompleteEvent FOnComplete;
    TProgressEvent FOnProgress;
};
