// The maker's score service of the local exchange: two more listeners beside
// the exchange's own port that check the request signature and answer the
// test's score records.
#include "exchange_double.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cstdio>
#include <set>
#include <sstream>

using nlohmann::json;

namespace {

// Each digest byte becomes two lower-case hex digits, so 0x0a gives "0a"; the comparison in
// AnswerScores is by text and depends on the case and the leading zero.
std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 failed");
    std::string hex;
    char byte[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

// An empty part between two delimiters is kept, but one after the last is not: "a;;b" gives three
// parts, "a;" gives one and an empty text none.
std::vector<std::string> Split(const std::string& text, char delimiter)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, delimiter))
        parts.push_back(part);
    return parts;
}

// The leading integer of a text, as the service reads ids ("12:Name" -> 12).
long long LeadingNumber(const std::string& text)
{
    // A text without leading digits and a number too large for long long both throw in stoll, and
    // both end up as 0.
    try {
        return std::stoll(text);
    } catch (...) {
        return 0;
    }
}

// Records may hold an id as a number or as text; anything else, such as the null that stands in
// for a missing field, counts as 0.
long long IdOf(const json& value)
{
    if (value.is_number_integer())
        return value.get<long long>();
    if (value.is_string())
        return LeadingNumber(value.get<std::string>());
    return 0;
}

TDoubleReply Plain(int status, const std::string& text)
{
    TDoubleReply reply;
    reply.Status = status;
    reply.ContentType = "text/plain;charset=UTF-8";
    reply.Body = text;
    return reply;
}

} // namespace

// The port is known once StartServiceListener has stored the listener; before that and after
// StopScoreServices the answer is 0.
int TExchangeDouble::ServicePort(const std::string& service) const
{
    for (const auto& listener : FServiceListeners) {
        if (listener->Service == service)
            return listener->Port;
    }
    return 0;
}

std::string TExchangeDouble::ServiceUrl(const std::string& service) const
{
    return "https://127.0.0.1:" + std::to_string(ServicePort(service));
}

void TExchangeDouble::SetScoresSalt(const std::string& salt)
{
    auto lock = Locked();
    FScoresSalt = salt;
}

void TExchangeDouble::SetScoresRefreshPeriod(int seconds)
{
    auto lock = Locked();
    FScoresRefreshPeriod = seconds;
}

// The text is checked before it is stored, so a bad one throws and leaves the previous records in
// place, and AnswerScores can parse the stored text without a check of its own.
void TExchangeDouble::SetSoccerScores(const std::string& jsonArray)
{
    if (!json::parse(jsonArray, nullptr, false).is_array())
        throw std::invalid_argument("the soccer scores are not a JSON array");
    auto lock = Locked();
    FSoccerScores = jsonArray;
}

void TExchangeDouble::SetTennisScores(const std::string& jsonArray)
{
    if (!json::parse(jsonArray, nullptr, false).is_array())
        throw std::invalid_argument("the tennis scores are not a JSON array");
    auto lock = Locked();
    FTennisScores = jsonArray;
}

void TExchangeDouble::StartScoreServices()
{
    for (const char* service : {SoccerScoresService, TennisScoresService})
        StartServiceListener(service);
}

// The port is bound before the thread starts, so it can be stored with the listener and read as
// soon as this returns.
void TExchangeDouble::StartServiceListener(const std::string& service)
{
    auto listener = std::make_unique<TServiceListener>();
    listener->Service = service;
    listener->Server = MakeServer(service);
    listener->Port = listener->Server->bind_to_any_port("127.0.0.1");
    if (listener->Port <= 0)
        throw std::runtime_error("the " + service + " service could not bind 127.0.0.1");
    httplib::SSLServer* server = listener->Server.get();
    // The thread gets the plain pointer because the listener itself is moved into the vector
    // below; the server object stays where it is until StopScoreServices clears the list.
    listener->Thread = std::thread([server] { server->listen_after_bind(); });
    // Waits about five seconds at most (5000 rounds of 1 ms) for the server to run.
    for (int i = 0; i < 5000 && !server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool running = server->is_running();
    // Stored before the failure is thrown, so that StopScoreServices can still join the thread;
    // destroying a joinable std::thread would end the program.
    FServiceListeners.push_back(std::move(listener));
    if (!running)
        throw std::runtime_error("the " + service + " service did not start");
}

// stop() lets listen_after_bind return, so the join can finish; only then are the servers that the
// threads use destroyed.
void TExchangeDouble::StopScoreServices()
{
    for (auto& listener : FServiceListeners) {
        listener->Server->stop();
        if (listener->Thread.joinable())
            listener->Thread.join();
    }
    FServiceListeners.clear();
}

// Both routes share AnswerScores, whose flag picks the id format and the records: true for soccer,
// false for tennis.
void TExchangeDouble::InstallScoreServices()
{
    FScoresSalt = DefaultScoresSalt;
    FScoresRefreshPeriod = 10;
    FSoccerScores = "[]";
    FTennisScores = "[]";
    FRoutes[{"GET", NormalKey(SoccerScoresRoute)}] = [this](const TDoubleCall& call) {
        return AnswerScores(call, true);
    };
    FRoutes[{"GET", NormalKey(TennisScoresRoute)}] = [this](const TDoubleCall& call) {
        return AnswerScores(call, false);
    };
}

TDoubleReply TExchangeDouble::AnswerScores(const TDoubleCall& call, bool soccer)
{
    const std::string id = call.QueryParam("id");
    const std::string v = call.QueryParam("v");
    const std::string h = call.QueryParam("h");
    if (id.empty() || v.empty() || h.empty() || (soccer && call.QueryParam("client").empty()))
        return Plain(400, "id, v and h are required");
    std::string salt;
    json records;
    int period = 0;
    {
        // Everything the answer needs is copied in one locked step, so the salt, records and
        // period belong together while the hashing and matching run without the lock.
        auto lock = Locked();
        salt = FScoresSalt;
        records = json::parse(soccer ? FSoccerScores : FTennisScores);
        period = FScoresRefreshPeriod;
    }
    // The signature covers the id text exactly as it came, before it is split: with salt "s", id
    // "12|34" and v "1" the hashed text is "s.12|34.1".
    if (Md5Hex(salt + "." + id + "." + v) != h)
        return Plain(403, "Forbidden");

    json result = json::array();
    if (soccer) {
        // Soccer ids are pairs of home and away team: "12:A|34:B;56|78" asks for (12,34) and
        // (56,78). The order of the sides counts, and an item without exactly two sides is
        // skipped.
        std::set<std::pair<long long, long long>> matches;
        for (const std::string& item : Split(id, ';')) {
            const std::vector<std::string> sides = Split(item, '|');
            if (sides.size() == 2)
                matches.insert({LeadingNumber(sides[0]), LeadingNumber(sides[1])});
        }
        for (const json& record : records) {
            if (record.is_object()
                && matches.count({IdOf(record.value("homeTeam", json())), IdOf(record.value("awayTeam", json()))}))
                result.push_back(record);
        }
    } else {
        // Tennis ids are single event numbers separated by commas; the set makes a repeated id
        // harmless.
        std::set<long long> events;
        for (const std::string& item : Split(id, ','))
            events.insert(LeadingNumber(item));
        for (const json& record : records) {
            if (record.is_object() && events.count(IdOf(record.value("eventId", json()))))
                result.push_back(record);
        }
    }
    TDoubleReply reply;
    // The body is an array of one object, also when nothing matched: with a period of 10 it is
    // [{"recommendedRefreshPeriod":10,"result":[]}]. Matches keep the order of the stored records,
    // not that of the request.
    reply.Body = json::array({json{{"recommendedRefreshPeriod", period}, {"result", result}}}).dump();
    return reply;
}
