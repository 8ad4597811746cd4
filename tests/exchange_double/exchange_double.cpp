#include "exchange_double.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

using nlohmann::json;

namespace {

constexpr const char* kJsonType = "application/json;charset=UTF-8";
constexpr const char* kBettingPrefix = "/exchange/betting/rest/v1.0/";
constexpr const char* kAccountPrefix = "/exchange/account/rest/v1.0/";
constexpr const char* kScoresMethodPrefix = "ScoresAPING/v1.0/";

// Compares without regard to case, as HTTP header names require. The sizes are compared first
// because std::equal reads as many characters of b as a has; the casts keep negative char values
// away from tolower.
bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                  return std::tolower(static_cast<unsigned char>(x))
                         == std::tolower(static_cast<unsigned char>(y));
              });
}

// Decodes form encoding: a plus sign becomes a space and %2B a plus sign. A percent sign without
// two hex digits after it is copied as it stands, so "5%" stays "5%" and stoi is not reached with
// bad digits.
std::string UrlDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
                   && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Returns the decoded value of the first pair with the name. Pairs are split before decoding, so
// an encoded ampersand (%26) inside a value does not cut it: "a=1%262&b=3" gives "1&2" for a. A
// missing name, an empty value and a name without an equals sign all give an empty string.
std::string FieldOf(std::string_view pairs, std::string_view name)
{
    size_t start = 0;
    while (start <= pairs.size()) {
        size_t end = pairs.find('&', start);
        if (end == std::string_view::npos)
            end = pairs.size();
        const std::string_view pair = pairs.substr(start, end - start);
        const size_t equals = pair.find('=');
        const std::string key = UrlDecode(pair.substr(0, equals));
        if (key == name)
            return equals == std::string_view::npos ? std::string() : UrlDecode(pair.substr(equals + 1));
        start = end + 1;
    }
    return {};
}

// Packs a whole body at once. zlib writes a gzip wrapper when 16 is added to the window bits; any
// other encoding name gets the zlib wrapper, which HTTP calls deflate.
std::string Compress(const std::string& data, const std::string& encoding)
{
    z_stream stream{};
    const int windowBits = encoding == "gzip" ? 15 + 16 : 15;
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the largest possible size for this stream, so one deflate call with
    // Z_FINISH has room to reach the end; the string is cut to the real length afterwards.
    std::string out(deflateBound(&stream, data.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // The result is checked only after this, so that the stream's memory is released before an
    // exception can leave the function.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

// The "ANGX" fault strings the exchange sends with its error codes.
std::string FaultString(const std::string& code)
{
    static const std::map<std::string, std::string> table = {
        {"TOO_MUCH_DATA", "ANGX-0001"},        {"INVALID_INPUT_DATA", "ANGX-0002"},
        {"INVALID_SESSION_INFORMATION", "ANGX-0003"}, {"NO_APP_KEY", "ANGX-0004"},
        {"NO_SESSION", "ANGX-0005"},           {"UNEXPECTED_ERROR", "ANGX-0006"},
        {"INVALID_APP_KEY", "ANGX-0007"},      {"TOO_MANY_REQUESTS", "ANGX-0008"},
        {"SERVICE_BUSY", "ANGX-0009"},         {"TIMEOUT_ERROR", "ANGX-0010"},
        {"REQUEST_SIZE_EXCEEDS_LIMIT", "ANGX-0011"}, {"ACCESS_DENIED", "ANGX-0012"},
    };
    // Codes without an entry share the string of UNEXPECTED_ERROR; INVALID_PARAMETERS, which the
    // account operations throw, is one of them. The code itself still reaches the client in the
    // detail.
    const auto found = table.find(code);
    return found == table.end() ? "ANGX-0006" : found->second;
}

// The exception name serves twice: as the key that holds the details and as the value of
// "exceptionname". A client can read the second to find the first.
json ExceptionDetail(const std::string& exceptionName, const TDoubleApiError& error, long long uuid)
{
    return json{{exceptionName,
                 {{"requestUUID", "ie2-app1-" + std::to_string(uuid)},
                  {"errorCode", error.Code},
                  {"errorDetails", error.Details}}},
                {"exceptionname", exceptionName}};
}

// Two branches of different shape: a market under a race within a group, and one directly under an
// event. The text is sent as stored, without being parsed, so it has to be valid JSON by itself.
const char* kDefaultMenu = R"({"type":"GROUP","name":"ROOT","id":0,"children":[)"
                           R"({"type":"EVENT_TYPE","name":"Horse Racing","id":"7","children":[)"
                           R"({"type":"GROUP","name":"GB","id":"298251","children":[)"
                           R"({"type":"RACE","name":"Ascot","id":"1.123456789.RACE","venue":"Ascot",)"
                           R"("startTime":"2024-06-18T13:30:00.000Z","countryCode":"GB","children":[)"
                           R"({"type":"MARKET","name":"1m Hcap","id":"1.123456789","exchangeId":"1",)"
                           R"("marketType":"WIN","marketStartTime":"2024-06-18T13:30:00.000Z","numberOfWinners":1}]}]}]},)"
                           R"({"type":"EVENT_TYPE","name":"Soccer","id":"1","children":[)"
                           R"({"type":"EVENT","name":"Arsenal v Chelsea","id":"32000001","countryCode":"GB","children":[)"
                           R"({"type":"MARKET","name":"Match Odds","id":"1.200000001","exchangeId":"1",)"
                           R"("marketType":"MATCH_ODDS","marketStartTime":"2024-06-18T19:45:00.000Z","numberOfWinners":1}]}]}]})";

// A 1x1 transparent PNG picture (its data chunk is 10 bytes long).
const unsigned char kDefaultChart[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
    0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00,
    0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE,
    0x42, 0x60, 0x82};

// Must be an array of objects: listRaceDetails parses it at each call and compares meetingId and
// raceId with the lists in the request.
const char* kDefaultRaceDetails =
    R"([{"meetingId":"27873033","raceId":"27873033.1300","lastUpdated":"2016-08-04T10:54:42.479Z",)"
    R"("raceStatus":"WEIGHEDIN","responseCode":"OK"},)"
    R"({"meetingId":"27866797","raceId":"27866797.1535","lastUpdated":"2016-08-04T10:54:42.791Z",)"
    R"("raceStatus":"OFF","responseCode":"OK"}])";

const char* kDefaultCurrencyRates = R"([{"currencyCode":"EUR","rate":1.1666},{"currencyCode":"USD","rate":1.2641},)"
                                    R"({"currencyCode":"AUD","rate":1.9044},{"currencyCode":"SEK","rate":13.2931}])";

} // namespace

// ---------------------------------------------------------------------------
// Calls and faults

bool TDoubleCall::HasHeader(std::string_view name) const
{
    return std::any_of(Headers.begin(), Headers.end(),
                       [&](const auto& header) { return SameText(header.first, name); });
}

// A header that is absent and one that is empty look the same here. Where the difference matters,
// as for the app key in Authenticate, HasHeader is asked first.
std::string TDoubleCall::Header(std::string_view name) const
{
    for (const auto& [key, value] : Headers) {
        if (SameText(key, name))
            return value;
    }
    return {};
}

// Query holds the text after the question mark still encoded, which FieldOf needs to split it
// correctly.
std::string TDoubleCall::QueryParam(std::string_view name) const
{
    return FieldOf(Query, name);
}

std::string TDoubleCall::FormField(std::string_view name) const
{
    return FieldOf(Body, name);
}

// The pause comes before the operation is run: a client that gives up meanwhile can still have its
// call carried out afterwards. DelayAfterApplying runs the operation first.
TDoubleFault TDoubleFault::Delay(int milliSeconds)
{
    TDoubleFault fault;
    fault.DelayMs = milliSeconds;
    return fault;
}

// Dispatch sends this in place of the operation, which is not run. It also adds the charset to the
// content type, so none should be given here.
TDoubleFault TDoubleFault::HttpStatus(int status, std::string body, std::string contentType)
{
    TDoubleFault fault;
    fault.Status = status;
    fault.Body = std::move(body);
    fault.ContentType = std::move(contentType);
    return fault;
}

// Builds the same error body that AnswerRest sends for a thrown TDoubleApiError, but with a fixed
// request number and always as an APINGException, also when the path is an account operation.
TDoubleFault TDoubleFault::ApiError(const std::string& code, const std::string& details)
{
    const TDoubleApiError error(code, details);
    return HttpStatus(400, json{{"detail", ExceptionDetail("APINGException", error, 0)},
                                {"faultcode", "Client"},
                                {"faultstring", FaultString(code)}}
                               .dump());
}

// The answer goes out in pieces with a pause before each one but the first: 250 bytes in pieces of
// 100 are sent as 100, 100 and 50, with two pauses.
TDoubleFault TDoubleFault::Trickle(int bytes, int pauseMs)
{
    TDoubleFault fault;
    fault.TrickleBytes = bytes;
    fault.TricklePauseMs = pauseMs;
    return fault;
}

// The operation takes effect, but its answer is lost. Silent means that the connection ends
// without a byte; otherwise the client gets the status and headers and then no body.
TDoubleFault TDoubleFault::LostAfterApplying(bool silent)
{
    TDoubleFault fault;
    fault.AfterApplying = true;
    fault.CloseConnection = !silent;
    fault.Drop = silent;
    return fault;
}

TDoubleFault TDoubleFault::DelayAfterApplying(int milliSeconds)
{
    TDoubleFault fault;
    fault.AfterApplying = true;
    fault.DelayMs = milliSeconds;
    return fault;
}

// Keeps the call waiting until the next ReleaseHeld or Stop, after which it is answered as usual.
TDoubleFault TDoubleFault::Held()
{
    TDoubleFault fault;
    fault.Hold = true;
    return fault;
}

// Sends headers that promise a body and then ends the connection. Unlike LostAfterApplying, the
// operation is not run.
TDoubleFault TDoubleFault::Close()
{
    TDoubleFault fault;
    fault.CloseConnection = true;
    return fault;
}

TDoubleFault TDoubleFault::Empty()
{
    TDoubleFault fault;
    fault.EmptyBody = true;
    return fault;
}

TDoubleFault TDoubleFault::NotJson()
{
    TDoubleFault fault;
    fault.NonJson = true;
    return fault;
}

TDoubleFault TDoubleFault::Compressed(std::string encoding)
{
    TDoubleFault fault;
    fault.Encoding = std::move(encoding);
    return fault;
}

// The base class is initialized before the members, so it copies the code while the parameter
// still holds it; only then is the parameter moved into Code.
TDoubleApiError::TDoubleApiError(std::string code, std::string details)
    : std::runtime_error(code)
    , Code(std::move(code))
    , Details(std::move(details))
{
}

// ---------------------------------------------------------------------------
// Life cycle

TExchangeDouble::TExchangeDouble(TDoubleCertificate certificate)
    : FCertificate(certificate)
    , FStream(std::make_unique<TDoubleStream>(*this, certificate))
    , FSmtp(std::make_unique<TSmtpDouble>(certificate))
{
    // Reset uses the stream and mail doubles, so it can run only once the initializers have
    // created both.
    Reset();
}

TExchangeDouble::~TExchangeDouble()
{
    // Ends the listening thread: a std::thread that is still joinable when it is destroyed would
    // terminate the program.
    Stop();
}

// Creates a listener that is not bound yet. Its handler carries the service name, so Dispatch
// knows which listener a request came to; the main server has an empty name.
std::unique_ptr<httplib::SSLServer> TExchangeDouble::MakeServer(const std::string& service)
{
    const TDoubleKeyPair pair = DoubleServerCertificate(FCertificate);
    auto server = std::make_unique<httplib::SSLServer>(pair.Certificate, pair.Key);
    if (!server->is_valid())
        throw std::runtime_error("the exchange double could not set up TLS");
    // Every kept-alive connection holds a worker: leave room for the pools of
    // sessions the program runs in parallel.
    server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    server->set_keep_alive_max_count(1000000);
    server->set_keep_alive_timeout(FKeepAliveSeconds);
    // Headers and body go out in separate writes: without this every answer
    // waits for the client's delayed acknowledgement.
    server->set_tcp_nodelay(true);
    // The name is captured by value because the handler outlives this call. The double itself is
    // captured by pointer, so it has to outlive the server.
    auto handler = [this, service](const httplib::Request& request, httplib::Response& response) {
        Dispatch(request, response, service);
    };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    return server;
}

// Does nothing when already started. The server is created and bound before any member changes, so
// an exception up to that point leaves the double as stopped as before.
void TExchangeDouble::Start()
{
    if (FServer)
        return;
    // A client that goes away (or a connection the double drops on purpose)
    // must not end the test program when the server writes to it.
    std::signal(SIGPIPE, SIG_IGN);
    auto server = MakeServer(std::string());
    const int port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0)
        throw std::runtime_error("the exchange double could not bind 127.0.0.1");
    {
        auto lock = Locked();
        // An earlier Stop leaves the flag set; held calls and pauses would then end at once after
        // a restart.
        FStopping = false;
    }
    FPort = port;
    FServer = std::move(server);
    // listen_after_bind returns only when the server stops, so it needs a thread of its own. The
    // port is already bound, which is why FPort could be set before.
    FThread = std::thread([this] {
        // Its worker threads inherit the name (see DoubleThreadName).
        pthread_setname_np(pthread_self(), DoubleThreadName);
        FServer->listen_after_bind();
    });
    // Waits at least five seconds, in steps of a millisecond, for the thread to begin serving.
    // Returning earlier could let the first request or a Stop overtake it.
    for (int i = 0; i < 5000 && !FServer->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!FServer->is_running()) {
        Stop();
        throw std::runtime_error("the exchange double did not start");
    }
    FStream->Start();
    // When one of the later listeners fails to start, the main server and its thread are already
    // running; Stop ends them before the exception goes on to the caller.
    try {
        FSmtp->Start();
        StartScoreServices();
        StartServiceListener(LiveVideoService);
    } catch (...) {
        Stop();
        throw;
    }
}

// Can be called at any time, also twice or after a failed start: the stream and mail doubles are
// stopped in any case, the rest only if there is a server.
void TExchangeDouble::Stop()
{
    FStream->Stop();
    FSmtp->Stop();
    if (!FServer)
        return;
    {
        auto lock = Locked();
        // Set and announced before the server is stopped: workers in Pause or in a held call wait
        // for this flag, and the server cannot finish while they sleep.
        FStopping = true;
    }
    FChanged.notify_all();
    StopScoreServices();
    FServer->stop();
    // The thread works on FServer, so it has to end before the server is destroyed below.
    if (FThread.joinable())
        FThread.join();
    FServer.reset();
    FPort = 0;
}

// Returns the client-side port of each established connection to the main server, so a test can
// match them with the RemotePort of recorded calls.
std::set<int> TExchangeDouble::OpenConnections() const
{
    // The kernel's table of TCP sockets: the double's side of a connection
    // has its port as the local one, and stays "established" (state 01)
    // until the double closes it, whatever the client does.
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line); // the column titles
    std::set<int> open;
    // An address in the table is hexadecimal, with the port after the colon: "0100007F:1F90" gives
    // 8080. A field without a colon gives 0.
    const auto portOf = [](const std::string& address) {
        const std::size_t colon = address.find(':');
        return colon == std::string::npos ? 0 : std::stoi(address.substr(colon + 1), nullptr, 16);
    };
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "01" && portOf(local) == FPort)
            open.insert(portOf(remote));
    }
    return open;
}

bool TExchangeDouble::Running() const
{
    return FServer && FServer->is_running();
}

// Each Start gets a port chosen by the system, so the address has to be read anew after a restart;
// while stopped it shows port 0.
std::string TExchangeDouble::BaseUrl() const
{
    return "https://127.0.0.1:" + std::to_string(FPort);
}

// Puts back the default account, app key, answers and handlers and forgets sessions, faults and
// recorded calls. The token counter is not set back here, so new sessions do not repeat tokens
// that a client may still hold from before.
void TExchangeDouble::Reset()
{
    // Before the lock: the stream's connections read the app key and the
    // sessions while they close.
    FStream->Reset();
    FSmtp->Reset();
    // Held to the end, so no request sees a half-reset double. InstallBuiltIns takes the lock
    // again through SetOperation in the same thread, so the mutex has to be a recursive one.
    auto lock = Locked();
    FAppKey = DefaultAppKey;
    FAccounts.clear();
    TDoubleAccount account;
    account.UserName = DefaultUserName;
    account.Password = DefaultPassword;
    account.VendorClientId = 5150123;
    FAccounts[account.UserName] = account;
    FSessions.clear();
    FOperations.clear();
    FAnswers.clear();
    FRoutes.clear();
    FFaults.clear();
    FCalls.clear();
    FMenu = kDefaultMenu;
    // The length is given explicitly because the picture contains zero bytes, at which a plain C
    // string would end.
    FChart.assign(reinterpret_cast<const char*>(kDefaultChart), sizeof kDefaultChart);
    FRaceDetails = kDefaultRaceDetails;
    FCurrencyRates = kDefaultCurrencyRates;
    FBotToken = DefaultBotToken;
    FBotUpdates = "[]";
    FBotChats.clear();
    FBotWebhook = false;
    FBotMessages.clear();
    FSilks.clear();
    InstallBuiltIns();
}

// "placeOrders" gives "/exchange/betting/rest/v1.0/placeOrders/". The slash at the end does no
// harm in lookups, which go through NormalPath.
std::string TExchangeDouble::BettingPath(const std::string& operation)
{
    return kBettingPrefix + operation + "/";
}

std::string TExchangeDouble::AccountPath(const std::string& operation)
{
    return kAccountPrefix + operation + "/";
}

// ---------------------------------------------------------------------------
// State

void TExchangeDouble::SetAppKey(const std::string& appKey)
{
    auto lock = Locked();
    FAppKey = appKey;
}

std::string TExchangeDouble::AppKey() const
{
    auto lock = Locked();
    return FAppKey;
}

void TExchangeDouble::AddAccount(const TDoubleAccount& account)
{
    auto lock = Locked();
    FAccounts[account.UserName] = account;
}

// Returns a copy, so the caller can read it without the lock; later changes to the account do not
// show in it.
TDoubleAccount TExchangeDouble::Account(const std::string& userName) const
{
    auto lock = Locked();
    const auto found = FAccounts.find(userName);
    if (found == FAccounts.end())
        throw std::out_of_range("no account " + userName);
    return found->second;
}

// The change runs under the lock, so a request sees the account either before or after it as a
// whole. The reference is valid only during the call, and the account stays filed under the old
// name even if UserName is altered.
void TExchangeDouble::UpdateAccount(const std::string& userName,
                                    const std::function<void(TDoubleAccount&)>& change)
{
    auto lock = Locked();
    const auto found = FAccounts.find(userName);
    if (found == FAccounts.end())
        throw std::out_of_range("no account " + userName);
    change(found->second);
}

// The counter makes each token different, so one user can have several sessions at a time. The
// plus sign and the slash are there for the client to handle: a token put into a form without
// encoding would arrive with a space for the plus sign.
std::string TExchangeDouble::OpenSession(const std::string& userName)
{
    auto lock = Locked();
    if (!FAccounts.count(userName))
        throw std::out_of_range("no account " + userName);
    std::string token = "dbl" + std::to_string(FNextToken++) + "+SsnTkn/"
                        + std::to_string(std::hash<std::string>()(userName) % 100000);
    FSessions[token] = userName;
    return token;
}

// From now on calls with this token get INVALID_SESSION_INFORMATION. An unknown token is ignored.
void TExchangeDouble::ExpireSession(const std::string& token)
{
    auto lock = Locked();
    FSessions.erase(token);
}

bool TExchangeDouble::IsSessionOpen(const std::string& token) const
{
    auto lock = Locked();
    return FSessions.count(token) != 0;
}

// An empty result means that no session has this token; Authenticate relies on that.
std::string TExchangeDouble::UserOfToken(const std::string& token) const
{
    auto lock = Locked();
    const auto found = FSessions.find(token);
    return found == FSessions.end() ? std::string() : found->second;
}

// A fixed text from SetAnswer takes precedence over a handler when answering, so it has to go or
// the new handler would not be used.
void TExchangeDouble::SetOperation(TDoubleEndpoint endpoint, const std::string& name,
                                   TOperationHandler handler)
{
    auto lock = Locked();
    FAnswers.erase(TOperationKey{endpoint, name});
    FOperations[TOperationKey{endpoint, name}] = std::move(handler);
}

// The text is checked now, so that a mistake shows up in the test that sets it and not later as an
// odd answer. It is stored as given and sent unchanged, with its spacing and number formats kept.
void TExchangeDouble::SetAnswer(TDoubleEndpoint endpoint, const std::string& name, const std::string& text)
{
    if (json::parse(text, nullptr, false).is_discarded())
        throw std::invalid_argument("the answer of " + name + " is not JSON");
    auto lock = Locked();
    FAnswers[TOperationKey{endpoint, name}] = text;
    // The handler keeps the operation known; the fixed text is what is sent.
    FOperations[TOperationKey{endpoint, name}] = [](const json&, const TDoubleContext&) { return json(); };
}

// Routes are looked up before the REST operations. The built-in login, menu and chart are entries
// of the same table, so a route with their method and path replaces them until Reset.
void TExchangeDouble::SetRoute(const std::string& method, const std::string& path, TRouteHandler handler)
{
    auto lock = Locked();
    FRoutes[{method, NormalKey(path)}] = std::move(handler);
}

void TExchangeDouble::SetNavigationMenu(const std::string& text)
{
    auto lock = Locked();
    FMenu = text;
}

void TExchangeDouble::SetRunnerChart(const std::string& image)
{
    auto lock = Locked();
    FChart = image;
}

// The text is not checked here. If it cannot be parsed, the exception comes up in listRaceDetails
// and reaches the client as the HTTP 500 of SafeAnswer.
void TExchangeDouble::SetRaceDetails(const std::string& jsonArray)
{
    auto lock = Locked();
    FRaceDetails = jsonArray;
}

void TExchangeDouble::SetCurrencyRates(const std::string& jsonArray)
{
    auto lock = Locked();
    FCurrencyRates = jsonArray;
}

// A fault without a body condition replaces whatever was armed for the path; one with a condition
// is added behind the others. Two faults for different markets can thus wait side by side, and the
// first that fits a call is used. The key "*" stands for all paths.
void TExchangeDouble::InjectFault(const std::string& path, const TDoubleFault& fault)
{
    auto lock = Locked();
    std::vector<TDoubleFault>& faults = FFaults[path == "*" ? path : NormalKey(path)];
    if (fault.BodyContains.empty())
        faults.clear();
    faults.push_back(fault);
}

void TExchangeDouble::ClearFaults()
{
    auto lock = Locked();
    FFaults.clear();
}

// A counter instead of a flag: each held call remembers the value it started with, so this frees
// the calls held so far while those that come later wait for the next release.
void TExchangeDouble::ReleaseHeld()
{
    {
        auto lock = Locked();
        ++FHeldReleases;
    }
    FChanged.notify_all();
}

std::vector<TDoubleCall> TExchangeDouble::Calls() const
{
    auto lock = Locked();
    return FCalls;
}

// The path may carry a service name, as in "name:/path", to ask for calls to one of the other
// listeners; without it only calls to the main server match.
std::vector<TDoubleCall> TExchangeDouble::CallsTo(const std::string& path) const
{
    auto lock = Locked();
    const std::string wanted = NormalKey(path);
    std::vector<TDoubleCall> calls;
    for (const TDoubleCall& call : FCalls) {
        if (CallKey(call) == wanted)
            calls.push_back(call);
    }
    return calls;
}

// Without a matching call the result is an empty TDoubleCall, so a test that must tell the
// difference should look at CallsTo.
TDoubleCall TExchangeDouble::LastCallTo(const std::string& path) const
{
    const std::vector<TDoubleCall> calls = CallsTo(path);
    return calls.empty() ? TDoubleCall() : calls.back();
}

size_t TExchangeDouble::CallCount() const
{
    auto lock = Locked();
    return FCalls.size();
}

void TExchangeDouble::ClearCalls()
{
    auto lock = Locked();
    FCalls.clear();
}

// Counts all recorded calls since the last ClearCalls or Reset and returns false when the time
// runs out first. A call is recorded before it is answered, so true does not mean that the client
// has its answer.
bool TExchangeDouble::WaitForCalls(size_t count, std::chrono::milliseconds timeout) const
{
    auto lock = Locked();
    return FChanged.wait_for(lock, timeout, [&] { return FCalls.size() >= count; });
}

// Takes the slashes off the end, so "/a/b//" becomes "/a/b", but leaves a lone "/" in place.
std::string TExchangeDouble::NormalPath(const std::string& path)
{
    std::string normal = path;
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

// Applies NormalPath to the part behind a service name: "name:/a/" becomes "name:/a". A key that
// starts with a slash is a plain path even if it contains a colon.
std::string TExchangeDouble::NormalKey(const std::string& key)
{
    const size_t colon = key.find(':');
    if (colon == std::string::npos || colon == 0 || key[0] == '/')
        return NormalPath(key);
    return key.substr(0, colon + 1) + NormalPath(key.substr(colon + 1));
}

// Has to build the same form as NormalKey, because faults and routes are stored under that and
// looked up with this.
std::string TExchangeDouble::CallKey(const TDoubleCall& call)
{
    return call.Service.empty() ? NormalPath(call.Path) : call.Service + ":" + NormalPath(call.Path);
}

// Sleeps but wakes up when the double stops. True means that the full time has passed, false that
// the caller should give up.
bool TExchangeDouble::Pause(int milliSeconds)
{
    auto lock = Locked();
    return !FChanged.wait_for(lock, std::chrono::milliseconds(milliSeconds), [this] { return FStopping; });
}

// ---------------------------------------------------------------------------
// Serving

void TExchangeDouble::Dispatch(const httplib::Request& request, httplib::Response& response,
                               const std::string& service)
{
    TDoubleCall call;
    call.Service = service;
    call.Method = request.method;
    call.Path = request.path;
    // The query is taken from the raw target and stays encoded, so that QueryParam can split it
    // before decoding.
    const size_t question = request.target.find('?');
    if (question != std::string::npos)
        call.Query = request.target.substr(question + 1);
    for (const auto& [name, value] : request.headers) {
        // httplib adds these for its own bookkeeping; they were not sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        call.Headers.emplace_back(name, value);
    }
    call.Body = request.body;
    call.RemotePort = request.remote_port;

    // The chosen fault is copied, since the test may clear or replace the armed ones as soon as
    // the lock is released.
    TDoubleFault fault;
    bool faulty = false;
    long long heldRelease = 0;
    {
        auto lock = Locked();
        FCalls.push_back(call);
        // Faults armed for the path itself go before those for "*", and at most one fault is used
        // for a call.
        for (const std::string& key : {CallKey(call), std::string("*")}) {
            auto found = FFaults.find(key);
            if (found == FFaults.end())
                continue;
            for (TDoubleFault& candidate : found->second) {
                // Times counts the uses left: 0 is used up, and a negative number is not counted
                // down and so lasts until cleared.
                if (candidate.Times == 0
                    || (!candidate.BodyContains.empty()
                        && call.Body.find(candidate.BodyContains) == std::string::npos))
                    continue;
                // Only calls that fit the body condition use up Skip. With Skip 2 and Times 1, the
                // first two fitting calls pass this fault by, the third gets it and the fourth
                // does not.
                if (candidate.Skip > 0) {
                    --candidate.Skip;
                    continue;
                }
                fault = candidate;
                faulty = true;
                // Read under the same lock that picks the fault. A ReleaseHeld between here and
                // the wait below then changes the counter and is not missed.
                heldRelease = FHeldReleases;
                if (candidate.Times > 0)
                    --candidate.Times;
                break;
            }
            if (faulty)
                break;
        }
    }
    FChanged.notify_all();

    // The exchange serves at most three listMarketBook calls with order or
    // match projections at a time and refuses a fourth.
    bool orderBookRead = false;
    if (NormalPath(call.Path) == NormalPath(BettingPath("listMarketBook"))) {
        const json params = json::parse(call.Body, nullptr, false);
        // Parsing without exceptions turns a broken body into a value that is no object, so such a
        // call is not counted here and is left to the operation to refuse.
        orderBookRead = params.is_object() && (params.contains("orderProjection") || params.contains("matchProjection"));
    }
    if (orderBookRead) {
        auto lock = Locked();
        // The refusal comes before the fault is acted on, but a fault picked for this call has
        // already been counted as used.
        if (FOrderBookReads >= MaxOrderBookReads) {
            const TDoubleFault refusal = TDoubleFault::ApiError(
                "TOO_MANY_REQUESTS", "at most " + std::to_string(MaxOrderBookReads) + " order reads at a time");
            response.status = refusal.Status;
            response.set_content(refusal.Body, refusal.ContentType + ";charset=UTF-8");
            return;
        }
        ++FOrderBookReads;
    }
    // Gives the place back on whichever way the function is left, early returns and exceptions
    // included. Otherwise each faulty read would take up a place for good and the limit would soon
    // refuse everything.
    struct TOrderBookReadEnd {
        TExchangeDouble* Double;
        ~TOrderBookReadEnd()
        {
            if (Double) {
                auto lock = Double->Locked();
                --Double->FOrderBookReads;
            }
        }
    } readEnd{orderBookRead ? this : nullptr};

    // The wait gives up the lock while it sleeps, so other calls are served meanwhile. A stop ends
    // it too, since the server waits for its workers.
    if (faulty && fault.Hold) {
        auto lock = Locked();
        FChanged.wait(lock, [&] { return FStopping || FHeldReleases != heldRelease; });
    }

    // The operation is run before the delay or the loss, and its reply is kept: the end of this
    // function sends the kept reply where there is one, so that the operation does not run twice.
    std::optional<TDoubleReply> applied;
    if (faulty && fault.AfterApplying)
        applied = SafeAnswer(call);

    if (faulty && fault.DelayMs > 0)
        Pause(fault.DelayMs);

    if (faulty && fault.Drop) {
        // Shut the socket under the TLS session: the client reads the end of
        // the connection before a single byte of an answer. Whatever the
        // server writes afterwards goes nowhere.
        if (request.ssl) {
            // The descriptor is shut down and not closed, because the server still owns it and
            // closes it itself. SSL_get_fd gives a negative number when there is none.
            const int socket = SSL_get_fd(request.ssl);
            if (socket >= 0)
                ::shutdown(socket, SHUT_RDWR);
        }
        response.status = 500;
        return;
    }

    // Content types with a charset are never compressed by httplib itself, so
    // what goes on the wire is exactly what the double decides.
    if (faulty && fault.Status > 0) {
        response.status = fault.Status;
        response.set_content(fault.Body, fault.ContentType + ";charset=UTF-8");
        return;
    }
    if (faulty && fault.CloseConnection) {
        response.status = 200;
        // The headers announce 1024 bytes, then the provider fails at its first call. The server
        // has to end the connection, and the client sees a body cut short.
        response.set_content_provider(
            1024, kJsonType, [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (faulty && fault.EmptyBody) {
        response.status = 200;
        response.set_content("", kJsonType);
        return;
    }
    if (faulty && fault.NonJson) {
        response.status = 200;
        response.set_content("<html><body><h1>Service Unavailable</h1></body></html>",
                             "text/html;charset=UTF-8");
        return;
    }

    const TDoubleReply reply = applied ? *applied : SafeAnswer(call);
    response.status = reply.Status;
    for (const auto& [name, value] : reply.Headers)
        response.set_header(name, value);
    // An empty body has nothing to split and is sent in the usual way below.
    if (faulty && fault.TrickleBytes > 0 && !reply.Body.empty()) {
        const auto piece = static_cast<size_t>(fault.TrickleBytes);
        const int pauseMs = fault.TricklePauseMs;
        // The provider is called after this function has returned, so it holds copies of the body
        // and the numbers. The server calls it again with the new offset until the whole length is
        // written; min keeps the last piece within the body.
        response.set_content_provider(
            reply.Body.size(), reply.ContentType,
            [this, body = reply.Body, piece, pauseMs](size_t offset, size_t, httplib::DataSink& sink) {
                // When the double is stopping, the rest is abandoned so that the worker can end.
                if (offset > 0 && !Pause(pauseMs))
                    return false;
                return sink.write(body.data() + offset, std::min(piece, body.size() - offset));
            });
        return;
    }
    if (faulty && !fault.Encoding.empty() && !reply.Body.empty()) {
        response.set_header("Content-Encoding", fault.Encoding);
        response.set_content(Compress(reply.Body, fault.Encoding), reply.ContentType);
    } else {
        response.set_content(reply.Body, reply.ContentType);
    }
}

// Turns an exception from a handler into a 500 whose text names the double, so that a mistake in a
// test's own handler is not taken for an answer of the exchange.
TDoubleReply TExchangeDouble::SafeAnswer(const TDoubleCall& call)
{
    TDoubleReply reply;
    try {
        reply = Answer(call);
    } catch (const std::exception& error) {
        reply.Status = 500;
        reply.ContentType = "text/plain;charset=UTF-8";
        reply.Body = std::string("exchange double: ") + error.what();
    }
    return reply;
}

// The order matters: registered routes come first and can thus override everything below. The
// built-in families serve only the main server, so other listeners answer from their routes alone
// and otherwise with 404.
TDoubleReply TExchangeDouble::Answer(const TDoubleCall& call)
{
    const std::string path = NormalPath(call.Path);
    TRouteHandler route;
    {
        // The handler is copied and the lock released before it is called. A slow handler then
        // does not block other requests, and the route can be replaced while it runs.
        auto lock = Locked();
        const auto found = FRoutes.find({call.Method, CallKey(call)});
        if (found != FRoutes.end())
            route = found->second;
    }
    if (route)
        return route(call);

    // The rest of the path after the prefix is the operation:
    // "/exchange/betting/rest/v1.0/listMarketBook/" leaves "listMarketBook", the name used in
    // SetOperation.
    if (call.Service.empty() && call.Path.rfind(kBettingPrefix, 0) == 0)
        return AnswerRest(TDoubleEndpoint::Betting, NormalPath(call.Path.substr(std::strlen(kBettingPrefix))),
                          call);
    if (call.Service.empty() && call.Path.rfind(kAccountPrefix, 0) == 0)
        return AnswerRest(TDoubleEndpoint::Account, NormalPath(call.Path.substr(std::strlen(kAccountPrefix))),
                          call);
    if (path == ScoresPath && call.Service.empty())
        return AnswerJsonRpc(call);
    if (call.Service.empty() && path.rfind("/bot", 0) == 0)
        return AnswerBotApi(call);
    if (call.Service.empty() && call.Method == "GET" && call.Path.rfind(SilkPath, 0) == 0)
        return AnswerSilk(call);
    if (call.Service.empty() && call.Method == "GET" && path.rfind(VerInfoPrefix, 0) == 0)
        return AnswerVerInfo(call);

    TDoubleReply reply;
    reply.Status = 404;
    reply.ContentType = "text/plain;charset=UTF-8";
    reply.Body = "Not Found";
    return reply;
}

// Returns user name and token or throws the error for the first check that fails. The app key is
// checked before the session, so a call with a wrong key and an expired token is told about the
// key.
std::pair<std::string, std::string> TExchangeDouble::Authenticate(const TDoubleCall& call, bool needsAppKey)
{
    if (needsAppKey) {
        if (!call.HasHeader("X-Application"))
            throw TDoubleApiError("NO_APP_KEY", "An application key header ('X-Application') has not been provided");
        if (call.Header("X-Application") != AppKey())
            throw TDoubleApiError("INVALID_APP_KEY", "The application key passed is invalid or is not present");
    }
    const std::string token = call.Header("X-Authentication");
    if (token.empty())
        throw TDoubleApiError("NO_SESSION", "A session token header ('X-Authentication') has not been provided");
    const std::string user = UserOfToken(token);
    if (user.empty())
        throw TDoubleApiError("INVALID_SESSION_INFORMATION", "The session token passed is invalid or expired");
    return {user, token};
}

TDoubleReply TExchangeDouble::AnswerRest(TDoubleEndpoint endpoint, const std::string& operation,
                                         const TDoubleCall& call)
{
    // The two services name their exceptions differently, and the name is a key in the error body
    // that the client looks for.
    const std::string exceptionName =
        endpoint == TDoubleEndpoint::Account ? "AccountAPINGException" : "APINGException";
    TDoubleReply reply;
    TOperationHandler handler;
    std::optional<std::string> fixed;
    {
        auto lock = Locked();
        const auto found = FOperations.find(TOperationKey{endpoint, operation});
        if (found != FOperations.end())
            handler = found->second;
        const auto answer = FAnswers.find(TOperationKey{endpoint, operation});
        if (answer != FAnswers.end())
            fixed = answer->second;
    }
    // A known operation called with anything but POST gets the same answer as an unknown one.
    if (!handler || call.Method != "POST") {
        reply.Status = 404;
        reply.Body = json{{"faultcode", "Client"}, {"faultstring", "DSC-0021"}, {"detail", json::object()}}.dump();
        return reply;
    }
    try {
        // Only getVendorClientId is served without an app key; it still needs a session.
        const auto [user, token] =
            Authenticate(call, !(endpoint == TDoubleEndpoint::Account && operation == "getVendorClientId"));
        // An empty body counts as an empty object, so operations without parameters can be called
        // bare. Since the session is checked first, a broken body with a dead token is reported as
        // a session error.
        json params = json::object();
        if (!call.Body.empty()) {
            params = json::parse(call.Body, nullptr, false);
            if (params.is_discarded())
                throw TDoubleApiError("INVALID_INPUT_DATA", "The request body is not valid JSON");
        }
        const TDoubleContext context{call, user, token};
        // A fixed answer only replaces the handler: app key, session and body have been checked by
        // then, so such a call can still fail.
        reply.Body = fixed ? *fixed : handler(params, context).dump();
    } catch (const TDoubleApiError& error) {
        long long uuid;
        {
            auto lock = Locked();
            uuid = static_cast<long long>(FCalls.size());
        }
        // Only API errors are turned into the exchange's form; other exceptions go on to
        // SafeAnswer and become a 500.
        reply.Status = 400;
        reply.Body = json{{"detail", ExceptionDetail(exceptionName, error, uuid)},
                          {"faultcode", "Client"},
                          {"faultstring", FaultString(error.Code)}}
                         .dump();
    }
    return reply;
}

// Errors are put into the "error" member of the envelope and leave the HTTP status alone, unlike
// AnswerRest, which sets 400. A client has to look into the body to notice them.
TDoubleReply TExchangeDouble::AnswerJsonRpc(const TDoubleCall& call)
{
    TDoubleReply reply;
    json envelope = json::parse(call.Body, nullptr, false);
    if (call.Method != "POST" || !envelope.is_object()) {
        reply.Body = json{{"jsonrpc", "2.0"}, {"error", {{"code", -32700}, {"message", "DSC-0008"}}}, {"id", nullptr}}
                         .dump();
        return reply;
    }
    // Echoed in the answers below with the type it came in, number or string; a request without an
    // id gets null.
    const json id = envelope.value("id", json());
    const std::string method = envelope.value("method", std::string());
    TOperationHandler handler;
    std::optional<std::string> fixed;
    if (method.rfind(kScoresMethodPrefix, 0) == 0) {
        auto lock = Locked();
        const TOperationKey key{TDoubleEndpoint::Scores, method.substr(std::strlen(kScoresMethodPrefix))};
        const auto found = FOperations.find(key);
        if (found != FOperations.end())
            handler = found->second;
        const auto answer = FAnswers.find(key);
        if (answer != FAnswers.end())
            fixed = answer->second;
    }
    if (!handler) {
        reply.Body = json{{"jsonrpc", "2.0"}, {"error", {{"code", -32601}, {"message", "DSC-0021"}}}, {"id", id}}.dump();
        return reply;
    }
    try {
        const auto [user, token] = Authenticate(call, true);
        const TDoubleContext context{call, user, token};
        const json params = envelope.value("params", json::object());
        const std::string result = fixed ? *fixed : handler(params, context).dump();
        // The envelope is put together as text, so that a fixed answer goes in exactly as it was
        // set and is not rewritten by parsing and dumping.
        reply.Body = R"({"jsonrpc":"2.0","result":)" + result + R"(,"id":)" + id.dump() + "}";
    } catch (const TDoubleApiError& error) {
        reply.Body = json{{"jsonrpc", "2.0"},
                          {"error",
                           {{"code", -32099},
                            {"message", FaultString(error.Code)},
                            {"data", ExceptionDetail("APINGException", error, 0)}}},
                          {"id", id}}
                         .dump();
    }
    return reply;
}

// The product is the app key the double is set to, not the one the caller sent, so it is filled in
// for refused logins too.
TDoubleReply TExchangeDouble::IdentityReply(const std::string& token, const std::string& status,
                                            const std::string& error) const
{
    TDoubleReply reply;
    reply.Body = json{{"token", token}, {"product", AppKey()}, {"status", status}, {"error", error}}.dump();
    return reply;
}

// ---------------------------------------------------------------------------
// Built-in routes and operations

void TExchangeDouble::InstallBuiltIns()
{
    InstallIdentity();
    InstallWebLogin();
    InstallAccountOperations();
    InstallServices();
    InstallScoreServices();
    InstallClearedOrders();
    InstallVerInfo();
    InstallLiveVideo();
}

// Writes to FRoutes without taking the lock, which Reset holds while it installs the built-ins.
// The handlers run later in server threads and do take it.
void TExchangeDouble::InstallIdentity()
{
    // A verification code is expected directly behind the password: with password "pw" and code
    // 123456 the form must send "pw123456". "pw" alone or with a wrong code gives
    // LOGIN_RESTRICTED, while a wrong password gives FAIL. An unknown user gets the same error as
    // a wrong password.
    const auto login = [this](const TDoubleCall& call) {
        if (call.Header("X-Application") != AppKey())
            return IdentityReply("", "FAIL", "INVALID_APP_KEY");
        const std::string userName = call.FormField("username");
        const std::string password = call.FormField("password");
        TDoubleAccount account;
        {
            auto lock = Locked();
            const auto found = FAccounts.find(userName);
            if (found == FAccounts.end() || userName.empty())
                return IdentityReply("", "FAIL", "INVALID_USERNAME_OR_PASSWORD");
            account = found->second;
        }
        if (password.rfind(account.Password, 0) != 0)
            return IdentityReply("", "FAIL", "INVALID_USERNAME_OR_PASSWORD");
        const std::string rest = password.substr(account.Password.size());
        if (!account.VerificationCode.empty() && rest != account.VerificationCode)
            return IdentityReply("", "LOGIN_RESTRICTED", "STRONG_AUTH_CODE_REQUIRED");
        // An account without a code accepts nothing behind the password; without this check any
        // longer text that starts with it would pass.
        if (account.VerificationCode.empty() && !rest.empty())
            return IdentityReply("", "FAIL", "INVALID_USERNAME_OR_PASSWORD");
        // Limited access is still a login: a session is opened and its token returned, and only
        // the status differs.
        return IdentityReply(OpenSession(userName), account.LimitedAccess ? "LIMITED_ACCESS" : "SUCCESS", "");
    };
    // Only reports whether the session is open; no time limit is extended here. A token that is no
    // longer open is sent back along with the error.
    const auto keepAlive = [this](const TDoubleCall& call) {
        const std::string token = call.Header("X-Authentication");
        if (token.empty())
            return IdentityReply("", "FAIL", "INPUT_VALIDATION_ERROR");
        if (!IsSessionOpen(token))
            return IdentityReply(token, "FAIL", "NO_SESSION");
        return IdentityReply(token, "SUCCESS", "");
    };
    // A second logout with the same token fails with NO_SESSION, since the first has removed the
    // session.
    const auto logout = [this](const TDoubleCall& call) {
        const std::string token = call.Header("X-Authentication");
        if (token.empty())
            return IdentityReply("", "FAIL", "INPUT_VALIDATION_ERROR");
        if (!IsSessionOpen(token))
            return IdentityReply(token, "FAIL", "NO_SESSION");
        ExpireSession(token);
        return IdentityReply(token, "SUCCESS", "");
    };
    // Keep-alive and logout accept both methods; the login is registered for POST only, because it
    // reads its fields from the body.
    for (const char* method : {"GET", "POST"}) {
        FRoutes[{method, NormalPath(KeepAlivePath)}] = keepAlive;
        FRoutes[{method, NormalPath(LogoutPath)}] = logout;
    }
    FRoutes[{"POST", NormalPath(LoginPath)}] = login;
}

void TExchangeDouble::InstallAccountOperations()
{
    // The account is read at each call, so a change made by UpdateAccount shows in the next
    // answer. A missing wallet means UK, the only one accepted.
    SetOperation(TDoubleEndpoint::Account, "getAccountFunds", [this](const json& params, const TDoubleContext& context) {
        const std::string wallet = params.value("wallet", std::string("UK"));
        if (wallet != "UK")
            throw TDoubleApiError("INVALID_PARAMETERS", "Unknown wallet " + wallet);
        const TDoubleAccount account = Account(context.UserName);
        return json{{"availableToBetBalance", account.AvailableToBetBalance},
                    {"exposure", account.Exposure},
                    {"retainedCommission", account.RetainedCommission},
                    {"exposureLimit", account.ExposureLimit},
                    {"discountRate", account.DiscountRate},
                    {"pointsBalance", account.PointsBalance},
                    {"wallet", "UK"}};
    });
    SetOperation(TDoubleEndpoint::Account, "getAccountDetails", [this](const json&, const TDoubleContext& context) {
        const TDoubleAccount account = Account(context.UserName);
        return json{{"currencyCode", account.CurrencyCode}, {"firstName", account.FirstName},
                    {"lastName", account.LastName},         {"localeCode", account.LocaleCode},
                    {"region", account.Region},             {"timezone", account.Timezone},
                    {"discountRate", account.DiscountRate}, {"pointsBalance", account.PointsBalance},
                    {"countryCode", account.CountryCode}};
    });
    // The number is sent as a JSON string: 5150123 goes out with quotes around it.
    SetOperation(TDoubleEndpoint::Account, "getVendorClientId", [this](const json&, const TDoubleContext& context) {
        return json(std::to_string(Account(context.UserName).VendorClientId));
    });
    SetOperation(TDoubleEndpoint::Account, "listCurrencyRates", [this](const json& params, const TDoubleContext&) {
        const std::string from = params.value("fromCurrency", std::string("GBP"));
        if (from != "GBP")
            throw TDoubleApiError("INVALID_PARAMETERS", "Only GBP rates are available");
        auto lock = Locked();
        return json::parse(FCurrencyRates);
    });
    // An empty or missing list does not restrict, and a race must pass both lists. With the
    // default data, meetingIds ["27873033"] leaves the first race; adding raceIds
    // ["27866797.1535"] leaves none. Values are compared as JSON, so an id sent as a number does
    // not match the stored string.
    SetOperation(TDoubleEndpoint::Scores, "listRaceDetails", [this](const json& params, const TDoubleContext&) {
        json races;
        {
            auto lock = Locked();
            races = json::parse(FRaceDetails);
        }
        const json meetings = params.value("meetingIds", json::array());
        const json raceIds = params.value("raceIds", json::array());
        json result = json::array();
        for (const json& race : races) {
            const bool meetingOk = meetings.empty()
                                   || std::find(meetings.begin(), meetings.end(), race.value("meetingId", json()))
                                          != meetings.end();
            const bool raceOk = raceIds.empty()
                                || std::find(raceIds.begin(), raceIds.end(), race.value("raceId", json()))
                                       != raceIds.end();
            if (meetingOk && raceOk)
                result.push_back(race);
        }
        return result;
    });
}

void TExchangeDouble::InstallServices()
{
    // A route is not covered by the error handling of AnswerRest, so the handler builds the same
    // 400 answer itself; otherwise a missing session would end as a 500.
    FRoutes[{"GET", NormalPath(MenuPath)}] = [this](const TDoubleCall& call) {
        TDoubleReply reply;
        try {
            Authenticate(call, true);
        } catch (const TDoubleApiError& error) {
            reply.Status = 400;
            reply.Body = json{{"detail", ExceptionDetail("APINGException", error, 0)},
                              {"faultcode", "Client"},
                              {"faultstring", FaultString(error.Code)}}
                             .dump();
            return reply;
        }
        auto lock = Locked();
        reply.Body = FMenu;
        return reply;
    };
    // Needs neither app key nor session, only the two parameters. Their values are not looked at:
    // every market and selection gets the same picture.
    FRoutes[{"GET", NormalPath(ChartPath)}] = [this](const TDoubleCall& call) {
        TDoubleReply reply;
        if (call.QueryParam("marketId").empty() || call.QueryParam("selectionId").empty()) {
            reply.Status = 400;
            reply.ContentType = "text/plain;charset=UTF-8";
            reply.Body = "missing marketId or selectionId";
            return reply;
        }
        // Taken for the cookie counter as well as the picture, so that two visitors at the same
        // moment get different numbers.
        auto lock = Locked();
        // The chart host hands out a visitor cookie and expects it back.
        if (call.Header("Cookie").find("chartVisitor=") == std::string::npos)
            reply.Headers.emplace_back("Set-Cookie", "chartVisitor=v" + std::to_string(FNextCookie++) + "; Path=/");
        reply.ContentType = "image/png";
        reply.Body = FChart;
        return reply;
    };
}
