// The bot's chats and its Bot API calls against the local exchange's Bot API.

#include <automation/telegram_bot.h>

#include <exchange/http_client.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>


#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <random>
#include <optional>

namespace {

const std::string BotToken = TExchangeDouble::DefaultBotToken;

// Sets the body alone, so the other fields keep the defaults of TDoubleReply.
TDoubleReply JsonReply(const std::string& body)
{
    TDoubleReply reply;
    reply.Body = body;
    return reply;
}

class TelegramBotTest : public TExchangeDoubleTest {
protected:
    struct TOutcome {
        TChatList Chats;
        QString Error; // "" on success
        QString ErrorClass;
    };

    // The chats of the bot as the callback gets them.
    static TOutcome AvailableChats(const QString& token)
    {
        // Empty until the callback has run, which tells an answer that has not come from one with
        // no chats and no error.
        std::optional<TOutcome> outcome;
        // The owner the callback belongs to (a window in the program).
        const auto context = std::make_shared<int>(0);
        // The context has to live until the pumping is done, as the callback is dropped without
        // it. The error's text and class name are copied out here, so the exception pointer is not
        // used after the callback.
        AsyncGetAvailableChats(context, token, [&](const TChatList& chats, const Exception* error) {
            outcome = TOutcome{chats, error ? error->Message() : QString(), error ? error->ClassName() : QString()};
        });
        // A fatal assertion cannot stand in a function that returns a value. On a timeout this
        // marks the test as failed and the caller gets an empty outcome.
        EXPECT_TRUE(PumpUntil([&] { return outcome.has_value(); }, 15000));
        return outcome.value_or(TOutcome{});
    }

    static std::string GetUpdatesPath() { return TExchangeDouble::BotPath(BotToken, "getUpdates"); }
};

TEST_F(TelegramBotTest, TheChatsOfTheUpdatesInTheOrderFirstSeen)
{
    // Nine updates give six chats: update 2 repeats the chat of update 1, update 7 has only an
    // edited message, and update 8 has no chat. The id in update 9 is a string and is kept as it
    // stands.
    Double().SetBotUpdates(R"([
        {"update_id":1,"message":{"message_id":1,"chat":{"id":-1001234567890,"title":"Traders","type":"supergroup"},"text":"hi"}},
        {"update_id":2,"message":{"message_id":2,"chat":{"id":-1001234567890,"title":"Traders","type":"supergroup"},"text":"again"}},
        {"update_id":3,"message":{"message_id":3,"chat":{"id":55501,"first_name":"Ann","type":"private"}}},
        {"update_id":4,"message":{"message_id":4,"chat":{"id":55502,"last_name":"Lee","type":"private"}}},
        {"update_id":5,"message":{"message_id":5,"chat":{"id":55503,"first_name":"Bo","last_name":"Ray","type":"private"}}},
        {"update_id":6,"my_chat_member":{"chat":{"id":-4007,"title":"Family","type":"group"},"date":1}},
        {"update_id":7,"edited_message":{"chat":{"id":1,"title":"Skipped","type":"group"}}},
        {"update_id":8,"message":{"message_id":8}},
        {"update_id":9,"message":{"chat":{"id":"@channel","title":"Channel","type":"channel"}}}
    ])");
    const TOutcome outcome = AvailableChats(QString::fromStdString(BotToken));
    EXPECT_EQ(outcome.Error, QString());
    // A chat without a title takes its name from the first and last name. The two are joined by
    // one space, and "Lee" alone gets no space before it.
    const TChatList expected = {
        {QStringLiteral("-1001234567890"), QStringLiteral("Traders"), QStringLiteral("supergroup")},
        {QStringLiteral("55501"), QStringLiteral("Ann"), QStringLiteral("private")},
        {QStringLiteral("55502"), QStringLiteral("Lee"), QStringLiteral("private")},
        {QStringLiteral("55503"), QStringLiteral("Bo Ray"), QStringLiteral("private")},
        {QStringLiteral("-4007"), QStringLiteral("Family"), QStringLiteral("group")},
        {QStringLiteral("@channel"), QStringLiteral("Channel"), QStringLiteral("channel")},
    };
    EXPECT_EQ(outcome.Chats, expected);
    const TDoubleCall call = Double().LastCallTo(GetUpdatesPath());
    EXPECT_EQ(call.Method, "GET");
    // An empty query means that no offset or limit goes along with the call.
    EXPECT_EQ(call.Query, "");
}

// Many updates from many chats, each chat seen twice and one also with a new
// title: every distinct chat once, in the order first seen, after those the
// list held.
TEST(BotChatsTest, ALargeAnswerListsEachChatOnceInTheOrderFirstSeen)
{
    constexpr int Chats = 20000;
    std::string updates;
    // The second round starts only after all the chats were listed, so a repeat comes 20000
    // updates after its first sight and comparing with the previous chat alone would not catch it.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < Chats; ++i)
            updates += (updates.empty() ? "" : ",") + std::string(R"({"update_id":1,"message":{"chat":{"id":)") +
                       std::to_string(1000 + i) + R"(,"title":"Chat )" + std::to_string(i) + R"(","type":"group"}}})";
    updates += R"(,{"update_id":2,"message":{"chat":{"id":1000,"title":"Renamed","type":"group"}}})";
    // The list already holds chat 1001 before reading, so the answer's own 1001 must add nothing
    // and the held one keeps index 0.
    TChatList chats = {{QStringLiteral("1001"), QStringLiteral("Chat 1"), QStringLiteral("group")}};
    ReadBotChats(QByteArray::fromStdString(R"({"ok":true,"result":[)" + updates + "]}"), chats);
    // The 20000 chats include the one already held, and the renamed chat 1000 adds one more.
    ASSERT_EQ(chats.size(), static_cast<std::size_t>(Chats + 1));
    EXPECT_EQ(chats[0].Id, QStringLiteral("1001"));
    // Chat 1000 comes first in the answer and so follows the held 1001. From index 2 on, the index
    // equals the number in the title again, so index 19999 is "Chat 19999".
    EXPECT_EQ(chats[1].Id, QStringLiteral("1000"));
    EXPECT_EQ(chats[2].Id, QStringLiteral("1002"));
    EXPECT_EQ(chats[Chats - 1].Title, QStringLiteral("Chat %1").arg(Chats - 1));
    // The same id under another title counts as another chat, because entries are compared as a
    // whole. The earlier entry keeps its old title.
    EXPECT_EQ(chats[Chats], (TChatData{QStringLiteral("1000"), QStringLiteral("Renamed"), QStringLiteral("group")}));
}

// The chats as a tree of the whole answer gives them: the reading the
// answer's reader must agree with, repeated keys and odd values included.
TChatList ChatsOfTree(const QByteArray& answer)
{
    using nlohmann::json;
    // Strings come back as they are, integers in decimal, and floats and booleans as their JSON
    // text, such as "1.5" or "true". A missing key, null, an array or an object gives an empty
    // string.
    const auto text = [](const json& object, const char* name) {
        const auto found = object.find(name);
        if (found == object.end())
            return QString();
        if (found->is_string())
            return QString::fromStdString(found->get<std::string>());
        if (found->is_number_integer())
            return QString::number(found->get<qint64>());
        if (found->is_number_unsigned())
            return QString::number(found->get<quint64>());
        if (found->is_number_float() || found->is_boolean())
            return QString::fromStdString(found->dump());
        return QString();
    };
    // Gives null both for a missing key and for a value that is not an object, so callers need one
    // check. The pointer leads into the parsed tree and is good only while that lives.
    const auto member = [](const json& object, const char* name) -> const json* {
        const auto found = object.find(name);
        return found != object.end() && found->is_object() ? &*found : nullptr;
    };
    TChatList chats;
    // With exceptions turned off, broken JSON gives a discarded value. That is no object, so the
    // check below returns an empty list. Where a key is repeated, the tree keeps the last value.
    const json root = json::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false);
    // The contains checks have to come before the lookups, since operator[] on a const json is
    // undefined for a missing key. The value of "ok" must be the boolean true; a string or a
    // number will not do.
    if (!root.is_object() || !root.contains("ok") || root["ok"] != true || !root.contains("result") ||
        !root["result"].is_array())
        return chats;
    for (const json& update : root["result"]) {
        // my_chat_member is tried when message is missing or is no object, as with "message":7. A
        // message object without a chat does not fall back to it.
        const json* message = update.is_object() ? member(update, "message") : nullptr;
        if (!message && update.is_object())
            message = member(update, "my_chat_member");
        const json* chat = message ? member(*message, "chat") : nullptr;
        if (!chat)
            continue;
        TChatData data{text(*chat, "id"), text(*chat, "title"), text(*chat, "type")};
        // An empty title and one that is null or missing all end up here, as text() gives an empty
        // string for each of them.
        if (data.Title.isEmpty()) {
            data.Title = text(*chat, "first_name");
            const QString last = text(*chat, "last_name");
            if (!last.isEmpty())
                data.Title += (data.Title.isEmpty() ? QString() : QStringLiteral(" ")) + last;
        }
        // Compares id, title and type together, so only an exact repeat is left out and the first
        // sight sets the order.
        if (std::find(chats.begin(), chats.end(), data) == chats.end())
            chats.push_back(data);
    }
    return chats;
}

// Damaged answers, seeded: the reader never crashes and finds what a tree of
// the answer holds.
TEST(BotChatsTest, DamagedAnswersReadAsATreeOfThemReads)
{
    // Each update covers a different reading: values that are not strings, a message that is no
    // object, a repeated chat, a repeated message and entries that are no updates. The repeated
    // "ok" after the result means that the reader cannot settle the matter at the first one.
    const std::string answer = R"({"ok":true,"result":[)"
        R"({"update_id":1,"message":{"chat":{"id":-100,"title":"Traders","type":"supergroup"},"text":"hi"}},)"
        R"({"update_id":2,"message":{"chat":{"id":55501,"first_name":"Ann","last_name":"Lee","type":"private"}}},)"
        R"({"update_id":3,"my_chat_member":{"chat":{"id":"@c","title":1.5,"type":true}}},)"
        R"({"update_id":4,"message":7,"my_chat_member":{"chat":{"id":9,"title":null,"first_name":"Bo"}}},)"
        R"({"update_id":5,"message":{"chat":{"id":1,"title":"A"},"chat":{"id":2,"title":"B"}}},)"
        R"({"update_id":6,"message":{"chat":{"id":3,"title":"C"}},"message":[1]},)"
        R"({"update_id":7,"edited_message":{"chat":{"id":4,"title":"D","type":"group"}}},[1,{"a":{}}],"x"],)"
        R"("ok":true})";
    // The fixed seed brings the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(20260316);
    // These are characters that JSON itself uses, so an edit often changes the structure and not
    // just some text.
    const std::string alphabet = "{}[]\",:0123456789tfnul-.eE ok";
    for (int round = 0; round < 3000; ++round) {
        std::string text = answer;
        // Round 0 reads the answer undamaged; later rounds make one to four edits. The loop stops
        // once the text is empty, since the modulo below would then divide by zero.
        const int edits = round == 0 ? 0 : 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0:
                text[at] = alphabet[random() % alphabet.size()];
                break;
            case 1:
                // Near the end, erase takes only what is left, so the length needs no check.
                text.erase(at, 1 + random() % 12);
                break;
            default:
                // Copies a piece of 1 to 30 characters to another place, which can repeat keys or
                // leave brackets unbalanced.
                text.insert(at, text.substr(random() % text.size(), 1 + random() % 30));
                break;
            }
        }
        const QByteArray bytes = QByteArray::fromStdString(text);
        TChatList chats;
        ReadBotChats(bytes, chats);
        // The damaged text goes into the failure message, so the case can be tried by itself.
        ASSERT_EQ(chats, ChatsOfTree(bytes)) << "round " << round << ": " << text;
    }
    // Agreement alone would also hold if both readings found nothing, so the count is fixed here.
    // Updates 1 to 5 give one chat each, update 5 its second one. In update 6 the later
    // "message":[1] replaces the object, and the rest hold no chat that is read.
    TChatList chats;
    ReadBotChats(QByteArray::fromStdString(answer), chats);
    EXPECT_EQ(chats.size(), 5u);
}

TEST_F(TelegramBotTest, ATokenThatIsBlankOrMalformedMakesNoCall)
{
    // Counted before and after the cases, so a call to any path would show, not just one to
    // getUpdates.
    const size_t before = Double().CallCount();
    struct TCase {
        QString Token;
        const char* Message;
    };
    // Spaces alone count as a missing token, while text of the wrong form counts as invalid. The
    // malformed ones hold path and query characters, a space, a part before the colon that is no
    // number, or nothing after it.
    for (const TCase& item : {TCase{QString(), SMissingTelegramBotToken}, TCase{QStringLiteral("   "), SMissingTelegramBotToken},
             TCase{QStringLiteral("12345:abc/../../x"), STelegramBotTokenInvalid},
             TCase{QStringLiteral("abc:def"), STelegramBotTokenInvalid},
             TCase{QStringLiteral("12345:"), STelegramBotTokenInvalid},
             TCase{QStringLiteral("12345:ab?c=1"), STelegramBotTokenInvalid},
             TCase{QStringLiteral("12345:ab cd"), STelegramBotTokenInvalid}}) {
        const TOutcome outcome = AvailableChats(item.Token);
        EXPECT_EQ(outcome.Error, QString::fromLatin1(item.Message)) << item.Token.toStdString();
        EXPECT_TRUE(outcome.Chats.empty());
    }
    EXPECT_EQ(Double().CallCount(), before);
    // Letters, digits, "-" and "_" may follow the colon, so the check does not refuse too much.
    EXPECT_TRUE(IsValidTelegramBotToken(QStringLiteral("123:AA-b_9")));
}

TEST_F(TelegramBotTest, RefusalsSayWhatTheApiSaidAndNeverShowTheToken)
{
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        std::string UsedToken;
        QString Message;
    };
    const std::string otherToken = "999:NotTheBotsToken_x";
    // When the answer gives no description, the message ends right after "Error: ", as for text
    // that is not JSON and for an array.
    const TCase cases[] = {
        {"unknown token", [] {}, otherToken, QStringLiteral("Failed to get bot updates. Error: Unauthorized")},
        {"webhook set", [] { Double().SetBotWebhookActive(true); }, BotToken,
            QStringLiteral("Failed to get bot updates. Error: Conflict: can't use getUpdates method while webhook is "
                           "active; use deleteWebhook to delete the webhook first")},
        {"not JSON", [] { Double().InjectFault(GetUpdatesPath(), TDoubleFault::NotJson()); }, BotToken,
            QStringLiteral("Failed to get bot updates. Error: ")},
        {"ok false", [] {
             Double().SetRoute("GET", GetUpdatesPath(), [](const TDoubleCall&) {
                 return JsonReply(R"({"ok":false,"description":"Too Many Requests: retry after 5"})");
             });
         },
            BotToken, QStringLiteral("Failed to get bot updates. Error: Too Many Requests: retry after 5")},
        {"ok missing", [] {
             Double().SetRoute("GET", GetUpdatesPath(), [](const TDoubleCall&) { return JsonReply("[1,2]"); });
         },
            BotToken, QStringLiteral("Failed to get bot updates. Error: ")},
    };
    for (const TCase& item : cases) {
        // Clears what the case before arranged. A webhook left active, for one, would give its
        // conflict message in the cases after it.
        Double().Reset();
        item.Arrange();
        const TOutcome outcome = AvailableChats(QString::fromStdString(item.UsedToken));
        EXPECT_EQ(outcome.Error, item.Message) << item.Name;
        EXPECT_TRUE(outcome.Chats.empty()) << item.Name;
        // The token is part of the request path, so an error text that quoted the URL would show
        // it.
        EXPECT_FALSE(outcome.Error.contains(QString::fromStdString(item.UsedToken))) << item.Name;
    }

    // A proxy's error page is the connection's failure, as it came.
    Double().Reset();
    // Called directly and not through the callback, so that the exception's type can be checked.
    Double().InjectFault(GetUpdatesPath(), TDoubleFault::HttpStatus(502, "<html>Bad Gateway</html>", "text/html"));
    TChatList chats;
    EXPECT_THROW(GetBotUpdates(QString::fromStdString(BotToken), chats), EHttpProtocolError);
}

TEST_F(TelegramBotTest, AnUntrustedCertificateFailsWithoutTheToken)
{
    PointEndpointsAt(Double().BaseUrl(), false);
    const TOutcome outcome = AvailableChats(QString::fromStdString(BotToken));
    EXPECT_FALSE(outcome.Error.isEmpty());
    EXPECT_EQ(outcome.ErrorClass, QStringLiteral("EHttpError"));
    EXPECT_FALSE(outcome.Error.contains(QString::fromStdString(BotToken)));
    // The local exchange saw no getUpdates call, so the failure came before any request reached
    // it.
    EXPECT_TRUE(Double().CallsTo(GetUpdatesPath()).empty());
}

TEST_F(TelegramBotTest, ACallbackWhoseContextWentIsDropped)
{
    bool called = false;
    auto context = std::make_shared<int>(0);
    const auto worker = AsyncGetAvailableChats(context, QString::fromStdString(BotToken),
        [&](const TChatList&, const Exception*) { called = true; });
    // No events are pumped between the start and this reset, so the context is gone before a
    // callback can be delivered through them.
    context.reset();
    // The worker must have finished first, or the flag could be false only because the answer was
    // still under way. The further pumping gives a callback still in the queue its chance to run.
    EXPECT_TRUE(PumpUntil([&] { return worker->Finished(); }, 15000));
    PumpEvents(20);
    EXPECT_FALSE(called);
}

} // namespace

// An answer that is a bare value and no object lists no chat (and reads no
// frame that is not there).
TEST(BotChatsTest, ABareValueAnswerListsNothing)
{
    // Each of these is valid JSON, so they get past a syntax check. The last is a string with the
    // same text as the "ok" key.
    for (const char* answer : {"true", "false", "null", "7", "\"ok\""}) {
        TChatList chats;
        ReadBotChats(QByteArray(answer), chats);
        EXPECT_TRUE(chats.empty()) << answer;
    }
}
