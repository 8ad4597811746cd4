// The Telegram Bot API of the local exchange: getUpdates and sendMessage of
// one bot, with the API's own refusals.

#include "exchange_double.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using nlohmann::json;

namespace {

// The body is serialised here and the content type stays at TDoubleReply's default, so both
// answers and refusals leave through this one place.
TDoubleReply BotAnswer(int status, const json& body)
{
    TDoubleReply reply;
    reply.Status = status;
    reply.Body = body.dump();
    return reply;
}

// One status serves as the HTTP status and as "error_code" in the body, so the two cannot
// disagree.
TDoubleReply BotRefusal(int status, const std::string& description)
{
    return BotAnswer(status, json{{"ok", false}, {"error_code", status}, {"description", description}});
}

} // namespace

std::string TExchangeDouble::BotPath(const std::string& token, const std::string& method)
{
    return "/bot" + token + "/" + method;
}

void TExchangeDouble::SetBotToken(const std::string& token)
{
    auto lock = Locked();
    FBotToken = token;
}

void TExchangeDouble::SetBotUpdates(const std::string& jsonArray)
{
    // With exceptions off, a text that does not parse yields a discarded value, which is no array
    // either, so both kinds of bad input throw before the stored updates are touched.
    if (!json::parse(jsonArray, nullptr, false).is_array())
        throw std::invalid_argument("the bot's updates are no JSON array");
    auto lock = Locked();
    FBotUpdates = jsonArray;
}

void TExchangeDouble::SetBotChats(const std::vector<std::string>& chatIds)
{
    auto lock = Locked();
    FBotChats = chatIds;
}

void TExchangeDouble::SetBotWebhookActive(bool active)
{
    auto lock = Locked();
    FBotWebhook = active;
}

std::vector<TExchangeDouble::TBotMessage> TExchangeDouble::BotMessages() const
{
    auto lock = Locked();
    return FBotMessages;
}

TDoubleReply TExchangeDouble::AnswerBotApi(const TDoubleCall& call)
{
    // The 4 is the length of "/bot": "/bot12:ab/getUpdates" has its next slash at 9, which gives
    // token "12:ab" and method "getUpdates". Without that slash the method stays empty and, if the
    // token is right, ends in the 404 below.
    const std::string path = NormalPath(call.Path);
    const size_t slash = path.find('/', 4);
    const std::string token = path.substr(4, slash == std::string::npos ? std::string::npos : slash - 4);
    const std::string method = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    // Held to the end, so the token check, the stored message and its number belong to one step.
    auto lock = Locked();
    if (token != FBotToken)
        return BotRefusal(401, "Unauthorized");
    if (method == "getUpdates") {
        if (FBotWebhook)
            return BotRefusal(409, "Conflict: can't use getUpdates method while webhook is active; use "
                                   "deleteWebhook to delete the webhook first");
        // No offset is read from the call and nothing is used up: each poll gets the same updates
        // until SetBotUpdates replaces them.
        return BotAnswer(200, json{{"ok", true}, {"result", json::parse(FBotUpdates)}});
    }
    if (method == "sendMessage") {
        if (call.Method != "POST")
            return BotRefusal(400, "Bad Request: message text is empty");
        const std::string chatId = call.FormField("chat_id");
        const std::string text = call.FormField("text");
        if (chatId.empty())
            return BotRefusal(400, "Bad Request: chat_id is empty");
        if (text.empty())
            return BotRefusal(400, "Bad Request: message text is empty");
        if (std::find(FBotChats.begin(), FBotChats.end(), chatId) == FBotChats.end())
            return BotRefusal(400, "Bad Request: chat not found");
        // Stored before the answer is built, because the list's new size is the message_id: the
        // first message gets 1.
        FBotMessages.push_back({chatId, text});
        return BotAnswer(200, json{{"ok", true},
                                   {"result",
                                    {{"message_id", FBotMessages.size()},
                                     {"chat", {{"id", chatId}}},
                                     {"date", 1700000000},
                                     {"text", text}}}});
    }
    return BotRefusal(404, "Not Found");
}
