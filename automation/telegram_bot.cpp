#include <automation/telegram_bot.h>

#include <exchange/endpoints.h>
#include <exchange/http_client.h>
#include <model/main_thread_notify.h>
#include <model/translation.h>

#include <nlohmann/json.hpp>

#include <QSet>

#include <algorithm>

using nlohmann::json;

bool IsValidTelegramBotToken(const QString& token)
{
    const qsizetype colon = token.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == token.size() - 1)
        return false;
    for (qsizetype i = 0; i < token.size(); ++i) {
        const char16_t c = token[i].unicode();
        const bool digit = c >= u'0' && c <= u'9';
        if (i < colon) {
            if (!digit)
                return false;
        } else if (i > colon
            && !(digit || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'-')) {
            return false;
        }
    }
    return true;
}

void CheckTelegramBotToken(const QString& token)
{
    if (!IsValidTelegramBotToken(token))
        throw ETelegramError(TranslateText(QString::fromLatin1(STelegramBotTokenInvalid)));
}

namespace {

// Reads an answer of the Bot API as the parser goes, without a tree of the
// whole answer: a getUpdates answer may hold tens of thousands of updates.
// Keys read as in a tree of the answer: a repeated key counts with its last
// value. Whether it is an object, its "ok" and its "description" are read
// always; the chats, when asked for, are "result"[i] "message" "chat" (or
// "my_chat_member" "chat" when "message" is no object), taken when the
// answer is an object whose "ok" is true.
class TBotAnswerReader : public nlohmann::json_sax<json> {
public:
    enum class TRole { Root, Result, Update, Message, Chat, Other };

    explicit TBotAnswerReader(bool readChats)
        : FReadChats(readChats)
    {
    }

    // Reads `answer` whole; false when it is not JSON.
    bool Read(const QByteArray& answer)
    {
        json::sax_parse(answer.constData(), answer.constData() + answer.size(), this);
        return !FFailed;
    }

    bool null() override { return Scalar(QString()); }
    bool boolean(bool value) override
    {
        if (!FFrames.empty() && Top() == TRole::Root && KeyIs("ok")) {
            FOk = value;
            return true;
        }
        return Scalar(value ? QStringLiteral("true") : QStringLiteral("false"));
    }
    bool number_integer(number_integer_t value) override { return Scalar(QString::number(value)); }
    bool number_unsigned(number_unsigned_t value) override { return Scalar(QString::number(value)); }
    bool number_float(number_float_t value, const string_t&) override
    {
        return Scalar(QString::fromStdString(json(value).dump()));
    }
    bool string(string_t& value) override { return Scalar(QString::fromStdString(value)); }
    bool binary(binary_t&) override { return Scalar(QString()); }

    bool key(string_t& value) override
    {
        FFrames.back().Key = value;
        return true;
    }

    bool start_object(std::size_t) override
    {
        TRole role = TRole::Other;
        if (FFrames.empty()) {
            role = TRole::Root;
            FIsObject = true;
        } else if (Top() == TRole::Result) {
            role = TRole::Update;
            FUpdate = TUpdate();
        } else {
            Value();
            if (Top() == TRole::Update && (KeyIs("message") || KeyIs("my_chat_member"))) {
                role = TRole::Message;
                FUpdate.Message[KeyIs("message") ? 0 : 1].IsObject = true;
            } else if (Top() == TRole::Message && KeyIs("chat")) {
                role = TRole::Chat;
                FUpdate.Message[FFrames.back().Which].HasChat = true;
            }
        }
        const int which = role == TRole::Message ? (KeyIs("message") ? 0 : 1)
                          : FFrames.empty()      ? 0
                                                 : FFrames.back().Which;
        FFrames.push_back({role, std::string(), which});
        return true;
    }
    bool end_object() override
    {
        const TRole role = Top();
        FFrames.pop_back();
        if (role == TRole::Update)
            TakeUpdate();
        return true;
    }
    bool start_array(std::size_t) override
    {
        TRole role = TRole::Other;
        if (!FFrames.empty()) {
            Value();
            if (FReadChats && Top() == TRole::Root && KeyIs("result")) {
                role = TRole::Result;
                FIsArray = true;
            }
        }
        FFrames.push_back({role, std::string(), FFrames.empty() ? 0 : FFrames.back().Which});
        return true;
    }
    bool end_array() override
    {
        FFrames.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        FFailed = true;
        return false;
    }

    // The chats found, when the answer was whole and said it was ok.
    const TChatList* Chats() const { return Ok() && FIsArray ? &FChats : nullptr; }
    // The answer is a whole JSON object.
    bool IsObject() const { return !FFailed && FIsObject; }
    bool Ok() const { return IsObject() && FOk; }
    bool HasDescription() const { return IsObject() && FHasDescription; }
    // The object's "description" as text: strings as they are, numbers and
    // Booleans as JSON writes them, "" for anything else.
    QString Description() const { return IsObject() ? FDescription : QString(); }

private:
    struct TChat {
        QString Id, Type, Title, FirstName, LastName;
    };
    struct TMessage {
        bool IsObject = false;
        bool HasChat = false;
        TChat Chat;
    };
    struct TUpdate {
        TMessage Message[2]; // "message", "my_chat_member"
    };
    struct TFrame {
        TRole Role;
        std::string Key; // the last key of an object
        int Which = 0;   // under "message" (0) or "my_chat_member" (1)
    };

    TRole Top() const { return FFrames.back().Role; }
    bool KeyIs(const char* key) const { return FFrames.back().Key == key; }

    // A value arrives for the last key of the object on top: it replaces
    // what an earlier value of the same key gave.
    void Value()
    {
        const TFrame& frame = FFrames.back();
        if (frame.Role == TRole::Root) {
            if (frame.Key == "ok") {
                FOk = false;
            } else if (frame.Key == "description") {
                FHasDescription = true;
                FDescription.clear();
            } else if (frame.Key == "result") {
                FIsArray = false;
                FChats.clear();
            }
        } else if (frame.Role == TRole::Update && (frame.Key == "message" || frame.Key == "my_chat_member")) {
            FUpdate.Message[frame.Key == "message" ? 0 : 1] = TMessage();
        } else if (frame.Role == TRole::Message && frame.Key == "chat") {
            TMessage& message = FUpdate.Message[frame.Which];
            message.HasChat = false;
            message.Chat = TChat();
        } else if (frame.Role == TRole::Chat) {
            if (QString* field = ChatField())
                field->clear();
        }
    }

    QString* ChatField()
    {
        TChat& chat = FUpdate.Message[FFrames.back().Which].Chat;
        const std::string& key = FFrames.back().Key;
        if (key == "id")
            return &chat.Id;
        if (key == "type")
            return &chat.Type;
        if (key == "title")
            return &chat.Title;
        if (key == "first_name")
            return &chat.FirstName;
        if (key == "last_name")
            return &chat.LastName;
        return nullptr;
    }

    bool Scalar(const QString& text)
    {
        if (FFrames.empty())
            return true;
        Value();
        if (Top() == TRole::Chat) {
            if (QString* field = ChatField())
                *field = text;
        } else if (Top() == TRole::Root && KeyIs("description")) {
            FDescription = text;
        }
        return true;
    }

    void TakeUpdate()
    {
        const TMessage* message = FUpdate.Message[0].IsObject ? &FUpdate.Message[0]
                                  : FUpdate.Message[1].IsObject ? &FUpdate.Message[1]
                                                                : nullptr;
        if (!message || !message->HasChat)
            return;
        const TChat& chat = message->Chat;
        TChatData data;
        data.Id = chat.Id;
        data.Type_ = chat.Type;
        data.Title = chat.Title;
        if (data.Title.isEmpty()) {
            data.Title = chat.FirstName;
            if (!chat.LastName.isEmpty())
                data.Title += (data.Title.isEmpty() ? QString() : QStringLiteral(" ")) + chat.LastName;
        }
        FChats.push_back(std::move(data));
    }

    std::vector<TFrame> FFrames;
    TUpdate FUpdate;
    TChatList FChats;
    QString FDescription;
    const bool FReadChats;
    bool FIsObject = false;
    bool FHasDescription = false;
    bool FOk = false;
    bool FIsArray = false;
    bool FFailed = false;
};

// The call of CallBotMethod, its answer read by `reader` on the way, once.
QByteArray CallBotMethodReading(const QString& token, const QString& method, const QByteArray* form,
    const char* failure, TBotAnswerReader& reader)
{
    CheckTelegramBotToken(token);
    try {
        THttpClient client;
        client.SetTimeouts(TelegramConnectTimeoutMs, TelegramReadTimeoutMs);
        client.SetAccept("application/json");
        const QString url
            = Endpoints().Url(erTelegram, ldCOM, QLatin1String("/bot") + token + QLatin1Char('/') + method);
        QByteArray body;
        try {
            if (form) {
                client.SetContentType("application/x-www-form-urlencoded");
                body = client.Post(url, *form).Body;
            } else {
                client.SetContentType(QByteArray());
                body = client.Get(url).Body;
            }
            reader.Read(body);
        } catch (const EHttpProtocolError& error) {
            // The API answers its refusals (400, 401, 409, ...) with its own
            // JSON; anything else is the connection's failure.
            reader.Read(error.Body());
            if (!reader.HasDescription())
                throw;
            body = error.Body();
        }
        if (reader.Ok())
            return body;
        throw ETelegramError(TranslateText(QString::fromLatin1(failure)).arg(reader.Description()));
    } catch (Exception& error) {
        // The token opens the bot to anyone who reads it.
        QString message = error.Message();
        if (message.contains(token)) {
            message.replace(token, QStringLiteral("***"));
            error.SetMessage(message);
        }
        throw;
    }
}

// Appends the chats not listed yet, in their order.
void AppendNewChats(const TChatList& found, TChatList& chats)
{
    // A chat is looked up by its fields, not by a walk of the list.
    QSet<QString> seen;
    const auto keyOf = [](const TChatData& chat) -> QString {
        return QString::number(chat.Id.size()) + QLatin1Char(':') + chat.Id + QString::number(chat.Title.size()) +
               QLatin1Char(':') + chat.Title + chat.Type_;
    };
    for (const TChatData& chat : chats)
        seen.insert(keyOf(chat));
    for (const TChatData& chat : found) {
        const qsizetype before = seen.size();
        seen.insert(keyOf(chat));
        if (seen.size() != before)
            chats.push_back(chat);
    }
}

} // namespace

QByteArray CallBotMethod(const QString& token, const QString& method, const QByteArray* form,
    const char* failure)
{
    TBotAnswerReader reader(false);
    return CallBotMethodReading(token, method, form, failure, reader);
}

void GetBotUpdates(const QString& token, TChatList& chats)
{
    TBotAnswerReader reader(true);
    CallBotMethodReading(token, QStringLiteral("getUpdates"), nullptr, SFailedToGetBotUpdates, reader);
    if (const TChatList* found = reader.Chats())
        AppendNewChats(*found, chats);
}

void ReadBotChats(const QByteArray& answer, TChatList& chats)
{
    TBotAnswerReader reader(true);
    reader.Read(answer);
    if (const TChatList* found = reader.Chats())
        AppendNewChats(*found, chats);
}

std::shared_ptr<TWorkerThread> AsyncGetAvailableChats(const TWorkContext& context, const QString& botToken,
    TChatsCallback callback)
{
    // Filled by the worker, read by the callback once the worker is done.
    auto chats = std::make_shared<TChatList>();
    return ExecInWorkerThreadQueued(
        context,
        [chats, botToken](TObject*) {
            const QString token = botToken.trimmed();
            if (token.isEmpty())
                throw ETelegramError(TranslateText(QString::fromLatin1(SMissingTelegramBotToken)));
            GetBotUpdates(token, *chats);
        },
        [chats, callback = std::move(callback)](TObject*, const Exception* error) {
            if (callback)
                callback(*chats, error);
        });
}
