#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <exception>
#include <functional>

// The events the exchange streams live video for. The exchange's live-video
// service publishes a script declaring one clip per event ("new clip(...);"),
// each with the countries that may or may not watch it; the user's country
// comes from a cookie the service sets once it sees the session. The set only
// grows until it is cleared.
//
// A refresh runs on a thread of its own, one at a time; its completion runs
// on the user-interface thread.

// Called on the user-interface thread when a refresh ends: null on success,
// otherwise a copy of the exception that ended it.
using TRefreshTVEventsCallback = std::function<void(std::exception_ptr error)>;

// Starts a refresh of the set. While one runs the call does nothing at all
// (its callback is never called). Raises when the refresh cannot start.
void AsyncRefreshTVEvents(TRefreshTVEventsCallback ACallback);
// Whether the event has video for the user. Safe from any thread.
bool HasTVEvent(qint32 eventId);
// Empties the set. Safe from any thread.
void ClearTVEvents();
// Program end: waits for a running refresh and drops its completion, and
// forgets the user's country. A later refresh starts afresh.
void ShutdownTVEvents();

// The event ids of the clips in `script` that a user in `country` may watch
// (every well-formed clip when the country is empty). A declaration that
// does not split into exactly 24 tokens, or whose event id is not a number
// above 0, is skipped.
QList<qint32> ParseTVEvents(const QString& script, const QString& country);
// Whether a clip (its 24 tokens) is closed to `country`: mode "Y" lists the
// countries allowed, "X" those refused.
bool IsClipBlocked(const QStringList& tokens, const QString& country);
