#pragma once

#include <model/exception.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TWorkContext;
class TWorkerThread;

// The user's Telegram bot: the chats in which it has been seen, for the
// user to pick one, and the calls of its Bot API. A call is an HTTPS request
// to the Telegram endpoint of the endpoint table at "/bot" + token + "/" +
// method; the JSON answer's "ok" says whether it worked and "description"
// why not. The token is a secret: it is checked for its form before it goes
// into an address, and no error text carries it.

class ETelegramError : public ExceptionOf<ETelegramError> {
public:
    using ExceptionOf::ExceptionOf;
};

inline constexpr char SMissingTelegramBotToken[]
    = "Missing Telegram Bot Token. Check Options -> 3rd Party Integrations -> Telegram.";
inline constexpr char STelegramBotTokenInvalid[] = "The Telegram Bot Token is not valid.";
// "%1": the answer's description ("" when there is none).
inline constexpr char SFailedToGetBotUpdates[] = "Failed to get bot updates. Error: %1";

inline constexpr int TelegramConnectTimeoutMs = 10000;
inline constexpr int TelegramReadTimeoutMs = 30000;

// One chat the bot has been seen in, as the answer gives it.
struct TChatData {
    QString Id;
    QString Title;
    QString Type_;
    bool operator==(const TChatData&) const = default;
};
using TChatList = std::vector<TChatData>;

// Digits, ":", then letters, digits, "_" and "-".
bool IsValidTelegramBotToken(const QString& token);
// Raises ETelegramError STelegramBotTokenInvalid unless the token has that
// form.
void CheckTelegramBotToken(const QString& token);

// Calls a method of the Bot API: a GET without `form`, else a POST of the
// form ("application/x-www-form-urlencoded"). Returns the answer when it is
// a JSON object whose "ok" is true; otherwise raises ETelegramError with
// `failure` ("%1": the answer's "description"), also for an error status of
// HTTP whose body is the API's answer. Other failures of the connection
// raise the HTTP client's errors. Nothing raised holds the token.
QByteArray CallBotMethod(const QString& token, const QString& method, const QByteArray* form,
    const char* failure);

// Calls getUpdates and appends its chats as ReadBotChats does, reading the
// answer once; raises as CallBotMethod with SFailedToGetBotUpdates.
void GetBotUpdates(const QString& token, TChatList& chats);

// The chats of a getUpdates answer, in the order first seen, without
// repeats, appended to `chats`: an element's "message" (or, without one, its
// "my_chat_member") names the chat; elements without a chat are skipped.
void ReadBotChats(const QByteArray& answer, TChatList& chats);

// Called on the user-interface thread with the chats found and the failure
// (null on success); the chats found before a failure come with it.
using TChatsCallback = std::function<void(const TChatList& chats, const Exception* error)>;

// Reads the chats on a tracked worker thread and queues the callback to the
// user-interface thread; it is dropped when `context` has gone by then. A
// blank token fails before any request. Raises when the worker cannot start.
std::shared_ptr<TWorkerThread> AsyncGetAvailableChats(const TWorkContext& context, const QString& botToken,
    TChatsCallback callback);
