#include <automation/telegram_bot.h>

#include <exchange/endpoints.h>
#include <exchange/http_client.h>
#include <model/main_thread_notify.h>
#include <model/translation.h>

#include <nlohmann/json.hpp>

#include <QSet>

#include <algorithm>

using nlohmann::json;

namespace {

// A member's value as text: strings as they are, numbers in decimal, "" for
// anything else.
QString TextOf(const json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end())
        return {};
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>());
    if (found->is_number_integer())
        return QString::number(found->get<qint64>());
    if (found->is_number_unsigned())
        return QString::number(found->get<quint64>());
    if (found->is_number_float() || found->is_boolean())
        return QString::fromStdString(found->dump());
    return {};
}

const json* ObjectMember(const json& object, const char* name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

json ParseAnswer(const QByteArray& body)
{
    return json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

bool IsOk(const json& answer)
{
    if (!answer.is_object())
        return false;
    const auto ok = answer.find("ok");
    return ok != answer.end() && ok->is_boolean() && ok->get<bool>();
}

} // namespace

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

QByteArray CallBotMethod(const QString& token, const QString& method, const QByteArray* form,
    const char* failure)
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
        } catch (const EHttpProtocolError& error) {
            // The API answers its refusals (400, 401, 409, ...) with its own
            // JSON; anything else is the connection's failure.
            const json answer = ParseAnswer(error.Body());
            if (!answer.is_object() || !answer.contains("description"))
                throw;
            body = error.Body();
        }
        const json answer = ParseAnswer(body);
        if (IsOk(answer))
            return body;
        const QString description = answer.is_object() ? TextOf(answer, "description") : QString();
        throw ETelegramError(TranslateText(QString::fromLatin1(failure)).arg(description));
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

QByteArray GetBotUpdates(const QString& token)
{
    return CallBotMethod(token, QStringLiteral("getUpdates"), nullptr, SFailedToGetBotUpdates);
}

void ReadBotChats(const QByteArray& answer, TChatList& chats)
{
    const json root = ParseAnswer(answer);
    if (!IsOk(root))
        return;
    const auto result = root.find("result");
    if (result == root.end() || !result->is_array())
        return;
    // The answer may list thousands of updates: a chat is looked up by its
    // fields, not by a walk of the list.
    QSet<QString> seen;
    const auto keyOf = [](const TChatData& chat) -> QString {
        return QString::number(chat.Id.size()) + QLatin1Char(':') + chat.Id + QString::number(chat.Title.size()) +
               QLatin1Char(':') + chat.Title + chat.Type_;
    };
    for (const TChatData& chat : chats)
        seen.insert(keyOf(chat));
    for (const json& update : *result) {
        if (!update.is_object())
            continue;
        const json* message = ObjectMember(update, "message");
        if (!message)
            message = ObjectMember(update, "my_chat_member");
        const json* chat = message ? ObjectMember(*message, "chat") : nullptr;
        if (!chat)
            continue;
        TChatData data;
        data.Id = TextOf(*chat, "id");
        data.Type_ = TextOf(*chat, "type");
        data.Title = TextOf(*chat, "title");
        if (data.Title.isEmpty()) {
            data.Title = TextOf(*chat, "first_name");
            const QString lastName = TextOf(*chat, "last_name");
            if (!lastName.isEmpty())
                data.Title += (data.Title.isEmpty() ? QString() : QStringLiteral(" ")) + lastName;
        }
        if (!seen.contains(keyOf(data))) {
            seen.insert(keyOf(data));
            chats.push_back(data);
        }
    }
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
            ReadBotChats(GetBotUpdates(token), *chats);
        },
        [chats, callback = std::move(callback)](TObject*, const Exception* error) {
            if (callback)
                callback(*chats, error);
        });
}
