#pragma once

#include <tests/exchange_double/exchange_double_stream.h>
#include <tests/exchange_double/smtp_double.h>
#include <tests/exchange_double/test_certificates.h>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

// One HTTP request the local exchange received, as it arrived.
struct TDoubleCall {
    std::string Method;
    std::string Path;  // without the query
    std::string Query; // the raw text after "?", "" when there is none
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    // The client's port: requests over one kept-alive connection share it.
    int RemotePort = 0;
    // The listener that took it: "" for the exchange's own port, otherwise
    // the service's name (TExchangeDouble::SoccerScoresService, ...).
    std::string Service;

    bool HasHeader(std::string_view name) const;
    // The header's value ("" when absent); names compare without case.
    std::string Header(std::string_view name) const;
    // A query parameter, URL-decoded ("" when absent).
    std::string QueryParam(std::string_view name) const;
    // A field of an "application/x-www-form-urlencoded" body, URL-decoded.
    std::string FormField(std::string_view name) const;
};

// What the exchange does to a route's answers instead of answering normally.
// Fields combine: a delay comes first, then the first of status, close,
// empty and non-JSON that is set; otherwise the normal answer, compressed
// when Encoding is set. With AfterApplying the request is carried out first
// (the order book changes) and only then is its answer delayed or lost.
struct TDoubleFault {
    int DelayMs = 0;
    int Status = 0; // answer with this status and Body
    std::string Body;
    std::string ContentType = "application/json";
    bool CloseConnection = false; // send the headers, then close without the body
    bool Drop = false;            // close the connection without sending a byte
    bool EmptyBody = false;       // status 200 with nothing in it
    bool NonJson = false;         // status 200 with an HTML page
    bool AfterApplying = false;   // the request is carried out before the fault
    std::string Encoding;         // "gzip" or "deflate": the normal answer compressed
    int TrickleBytes = 0;         // the normal answer in pieces of this size...
    int TricklePauseMs = 0;       // ...with this pause before every piece but the first
    std::string BodyContains;     // only calls whose body holds this text ("": all)
    int Times = -1;               // calls it applies to; -1 until cleared
    int Skip = 0;                 // calls that pass unharmed before it applies
    bool Hold = false;            // wait, before all else, until ReleaseHeld

    static TDoubleFault Delay(int milliSeconds);
    static TDoubleFault HttpStatus(int status, std::string body,
                                   std::string contentType = "application/json");
    // The exchange's error answer (HTTP 400, "APINGException" with `code`).
    static TDoubleFault ApiError(const std::string& code, const std::string& details = {});
    static TDoubleFault Close();
    static TDoubleFault Empty();
    static TDoubleFault NotJson();
    static TDoubleFault Compressed(std::string encoding = "gzip");
    // The normal answer sent `bytes` at a time, `pauseMs` apart: a slow but
    // steady link, or with one long pause a stalled one.
    static TDoubleFault Trickle(int bytes, int pauseMs);
    // Carried out, then the answer is lost: the connection closes after the
    // headers (`silent` false) or without a byte (`silent` true).
    static TDoubleFault LostAfterApplying(bool silent = false);
    // Carried out, then answered after `milliSeconds`.
    static TDoubleFault DelayAfterApplying(int milliSeconds);
    // The call waits until the test lets it go (ReleaseHeld), however long
    // that takes.
    static TDoubleFault Held();
    TDoubleFault& Once()
    {
        Times = 1;
        return *this;
    }
    TDoubleFault& When(std::string bodyText)
    {
        BodyContains = std::move(bodyText);
        return *this;
    }
    TDoubleFault& After(int calls)
    {
        Skip = calls;
        return *this;
    }
};

// An answer of a raw route.
struct TDoubleReply {
    int Status = 200;
    std::string Body;
    std::string ContentType = "application/json;charset=UTF-8";
    std::vector<std::pair<std::string, std::string>> Headers;
};

// An account of the local exchange.
struct TDoubleAccount {
    std::string UserName;
    std::string Password;
    std::string VerificationCode; // when set, a login needs it right after the password
    bool LimitedAccess = false;   // a login answers "LIMITED_ACCESS"
    long long VendorClientId = 0;
    std::string CurrencyCode = "GBP";
    std::string FirstName = "Test";
    std::string LastName = "Trader";
    std::string LocaleCode = "en";
    std::string Region = "GBR";
    std::string Timezone = "GMT";
    std::string CountryCode = "GB";
    double AvailableToBetBalance = 1000.0;
    double Exposure = 0.0;
    double RetainedCommission = 0.0;
    double ExposureLimit = -10000.0;
    double DiscountRate = 0.0;
    int PointsBalance = 0;
};

// The three API-NG endpoints.
enum class TDoubleEndpoint { Betting, Account, Scores };

// Thrown by an operation handler: the exchange answers with its error shape
// (the "APINGException" or "AccountAPINGException" body, or a JSON-RPC error).
struct TDoubleApiError : std::runtime_error {
    TDoubleApiError(std::string code, std::string details = {});
    std::string Code;
    std::string Details;
};

// What an operation handler knows of the caller.
struct TDoubleContext {
    const TDoubleCall& Call;
    std::string UserName; // the account of the session token
    std::string Token;
};

// The local exchange: a real HTTPS server on 127.0.0.1 with an ephemeral port
// that answers identity, API-NG (betting, account, scores), the navigation
// menu and runner charts as the exchange does, with state set by the test.
// It records every request and can spoil the answers of any route.
//
// Operations are added with SetOperation (parameters in, result out, errors
// as TDoubleApiError); the built-in ones are installed by InstallBuiltIns.
// Handlers run on the server's threads: state they share with the test goes
// through Locked().
//
// A new family of operations (markets, orders, ...) gets its own source file
// beside this one with an Install... member called from InstallBuiltIns, its
// state as members reset by Reset, and setters for the tests. Answers follow
// the exchange's shapes (see the recorded answers of the fixtures): market,
// bet and event ids as JSON strings, selection ids as numbers.
class TExchangeDouble {
public:
    static constexpr const char* DefaultAppKey = "QmTvRkWpLsZdHgNb";
    // listMarketBook calls with order or match projections served at a time.
    static constexpr int MaxOrderBookReads = 3;
    static constexpr const char* DefaultUserName = "trader";
    static constexpr const char* DefaultPassword = "letmein-7";

    explicit TExchangeDouble(TDoubleCertificate certificate = TDoubleCertificate::Trusted);
    ~TExchangeDouble();
    TExchangeDouble(const TExchangeDouble&) = delete;
    TExchangeDouble& operator=(const TExchangeDouble&) = delete;

    // Binds 127.0.0.1 on a free port and serves until Stop.
    void Start();
    // Ends delays under way, stops serving and joins the server.
    void Stop();
    bool Running() const;
    int Port() const { return FPort; }
    // How long a kept-alive connection of the API port may lie idle before
    // the double closes it (with TLS's closing alert, as the exchange does):
    // 10 s unless set (0 would close even a new connection before its first
    // request comes).
    // Takes effect at the next Start.
    static constexpr int DefaultKeepAliveSeconds = 10;
    void SetKeepAliveSeconds(int seconds) { FKeepAliveSeconds = seconds; }
    // The client ports of the API port's connections that the double holds
    // open at this moment.
    std::set<int> OpenConnections() const;
    // "https://127.0.0.1:<port>"
    std::string BaseUrl() const;
    // The Stream API server, on a port of its own (running while the double
    // runs).
    TDoubleStream& Stream() { return *FStream; }
    // The mail server, on ports of its own (running while the double runs;
    // reset with it).
    TSmtpDouble& Smtp() { return *FSmtp; }

    // Back to the state after construction: the default account, no
    // sessions, faults, recorded calls or test-set answers; the built-in
    // operations.
    void Reset();

    // Paths of the API-NG operations and services.
    static std::string BettingPath(const std::string& operation);
    static std::string AccountPath(const std::string& operation);
    static constexpr const char* ScoresPath = "/exchange/scores/json-rpc/v1";
    static constexpr const char* MenuPath = "/exchange/betting/rest/v1/en/navigation/menu.json";
    static constexpr const char* ChartPath = "/LoadRunnerInfoChartAction/";
    static constexpr const char* LoginPath = "/api/login";
    static constexpr const char* KeepAlivePath = "/api/keepAlive";
    static constexpr const char* LogoutPath = "/api/logout";
    // The exchange's login page for a browser: GET LoginPagePath with
    // "product" (the app key) and "url" (the web site) serves form#loginForm
    // ("username", "password"), whose script posts to LoginPath; a two-factor
    // account then gets form#loginVerificationForm ("code"), which posts
    // "code=...&loginStep=STRONG_AUTH_CODE_REQUIRED" to FinalizeLoginPath
    // (the pending login travels in a cookie). Success posts
    // "productToken=<token>&loginStatus=SUCCESS" to the web site, which the
    // double serves at SitePath; a failure reloads the page with
    // "errorCode=<code>" added to its query.
    static constexpr const char* LoginPagePath = "/view/login";
    static constexpr const char* FinalizeLoginPath = "/api/finalizeLogin";
    static constexpr const char* SitePath = "/";

    // Accounts and sessions.
    void SetAppKey(const std::string& appKey);
    std::string AppKey() const;
    void AddAccount(const TDoubleAccount& account);
    TDoubleAccount Account(const std::string& userName) const;
    void UpdateAccount(const std::string& userName,
                       const std::function<void(TDoubleAccount&)>& change);
    // A new session token for the account, as a login makes it.
    std::string OpenSession(const std::string& userName = DefaultUserName);
    void ExpireSession(const std::string& token);
    bool IsSessionOpen(const std::string& token) const;

    // Operations of the API-NG endpoints.
    using TOperationHandler =
        std::function<nlohmann::json(const nlohmann::json& params, const TDoubleContext& context)>;
    void SetOperation(TDoubleEndpoint endpoint, const std::string& name, TOperationHandler handler);
    // A fixed answer for an operation, sent byte for byte as given (JSON
    // text, as recorded from the exchange). Replaces a handler of that name.
    void SetAnswer(TDoubleEndpoint endpoint, const std::string& name, const std::string& json);

    // Any other route (method "GET" or "POST", exact path).
    using TRouteHandler = std::function<TDoubleReply(const TDoubleCall& call)>;
    void SetRoute(const std::string& method, const std::string& path, TRouteHandler handler);

    // Documents the built-in routes serve.
    void SetNavigationMenu(const std::string& json);
    void SetRunnerChart(const std::string& image);
    void SetRaceDetails(const std::string& jsonArray);
    void SetCurrencyRates(const std::string& jsonArray);

    // The maker's score service: two more listeners on their own ports, one
    // for soccer and one for tennis, both serving GET "/" (the score routes
    // below name them in faults and in the call log). A request must carry
    // "id", "v" and "h" ("client" too for soccer) and "h" must be the MD5 of
    // salt + "." + id + "." + v over the decoded "id", else 403. The answer is
    // one element with the refresh period and the records the test set whose
    // teams (soccer: "homeTeam", "awayTeam") or event (tennis: "eventId") the
    // request names.
    static constexpr const char* SoccerScoresService = "soccer-scores";
    static constexpr const char* TennisScoresService = "tennis-scores";
    static constexpr const char* SoccerScoresRoute = "soccer-scores:/";
    static constexpr const char* TennisScoresRoute = "tennis-scores:/";
    static constexpr const char* DefaultScoresSalt = "dbl-salt-5e1f";
    int ServicePort(const std::string& service) const;
    std::string ServiceUrl(const std::string& service) const; // "https://127.0.0.1:<port>"
    void SetScoresSalt(const std::string& salt);
    void SetScoresRefreshPeriod(int seconds);
    // Result items as JSON arrays, in the service's shapes.
    void SetSoccerScores(const std::string& jsonArray);
    void SetTennisScores(const std::string& jsonArray);

    // The Telegram Bot API: "/bot<token>/<method>". With the bot's token,
    // "getUpdates" answers {"ok":true,"result":<the updates set>} (409 while
    // a webhook is set) and "sendMessage" (form fields "chat_id", "text")
    // takes a message for a chat of SetBotChats (400 "Bad Request: chat not
    // found" for another) and keeps it; any other token gets 401
    // "Unauthorized", any other method 404 "Not Found", each as the API's
    // JSON ({"ok":false,"error_code":...,"description":...}).
    static constexpr const char* DefaultBotToken = "7012345678:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw";
    static std::string BotPath(const std::string& token, const std::string& method);
    void SetBotToken(const std::string& token);
    // A JSON array of update objects; "[]" until set.
    void SetBotUpdates(const std::string& jsonArray);
    void SetBotChats(const std::vector<std::string>& chatIds);
    void SetBotWebhookActive(bool active);
    struct TBotMessage {
        std::string ChatId;
        std::string Text;
    };
    std::vector<TBotMessage> BotMessages() const;

    // Silk pictures of race cards below SilkPath on the exchange's port: a
    // GET of SilkPath + name answers the bytes set for the name (names
    // compare exactly), 404 "Not Found" for any other. Faults and delays
    // apply by the picture's whole path.
    static constexpr const char* SilkPath = "/feeds_images/Horses/SilkColours/";
    void SetSilkPicture(const std::string& name, const std::string& bytes,
                        const std::string& contentType = "image/png");

    // The maker's version-information service: GET VerInfoPrefix + version
    // answers the document set for that version ("text/xml"), 404 for any
    // other. By default 5.14 is the current and latest version, "ACTIVE".
    static constexpr const char* VerInfoPrefix = "/verinfo/";
    static std::string DefaultVerInfo(const std::string& version = "5.14");
    void SetVerInfo(const std::string& version, const std::string& xml);

    // The exchange's live-video service, on a port of its own (ServiceUrl):
    // GET "/" sets the cookie "video" to "lang=en&ctry=<country>" (no cookie
    // for an empty country; "GB" by default); GET LiveVideoEventsPath serves
    // the events script (two clips by default: 28001001 for 'GB','IE' only,
    // 28001002 for everyone but 'GB'); GET PlayerPath with "mID" (a market
    // id) or "eID" (an event id) and optionally "width" and "height" serves
    // a player page: div#playerContainer holding div#playerFrame with the
    // attributes width and height (600 and 450 unless asked otherwise).
    static constexpr const char* LiveVideoService = "live-video";
    static constexpr const char* LiveVideoEventsPath = "/quickjscript/events_lib.js";
    static constexpr const char* PlayerPath = "/GetPlayer.do";
    // One clip declaration as the service's script writes it: `countries` is
    // the text inside the country list's brackets ("'GB','IE'").
    static std::string LiveVideoClip(long long eventId, const std::string& mode, const std::string& countries);
    void SetLiveVideoCountry(const std::string& country);
    void SetLiveVideoEvents(const std::string& script);

    // Settled bets that listClearedOrders reports: a JSON array of objects
    // with "betId", "marketId", "eventId", "eventTypeId", "marketType",
    // "settledDate" (ISO UTC), "profit" and "commission". Answers are sorted
    // by settled date and come in pages of at most `pageSize` records.
    void SetClearedOrders(const std::string& jsonArray);
    void SetClearedOrdersPageSize(int pageSize);

    // Faults of a route (its path, or a score route; "*" for every route). A trailing "/" of
    // the path does not matter. A fault without BodyContains replaces those
    // of the route; one with it is added beside them, and a call meets the
    // first of them that it matches.
    void InjectFault(const std::string& path, const TDoubleFault& fault);
    void ClearFaults();
    // Lets every call that a Held fault keeps waiting go on.
    void ReleaseHeld();

    // Recorded requests, oldest first.
    std::vector<TDoubleCall> Calls() const;
    std::vector<TDoubleCall> CallsTo(const std::string& path) const;
    TDoubleCall LastCallTo(const std::string& path) const; // empty call when none
    size_t CallCount() const;
    void ClearCalls();
    // Waits until at least `count` requests arrived; false on time-out.
    bool WaitForCalls(size_t count, std::chrono::milliseconds timeout) const;

    // The lock of the double's state, for handlers and tests that keep
    // state of their own beside it.
    std::unique_lock<std::recursive_mutex> Locked() const
    {
        return std::unique_lock<std::recursive_mutex>(FLock);
    }

private:
    struct TOperationKey {
        TDoubleEndpoint Endpoint;
        std::string Name;
        bool operator<(const TOperationKey& other) const
        {
            return std::tie(Endpoint, Name) < std::tie(other.Endpoint, other.Name);
        }
    };

    void InstallBuiltIns();
    void InstallIdentity();
    void InstallWebLogin();
    void InstallAccountOperations();
    void InstallServices();
    void InstallScoreServices();
    void InstallClearedOrders();
    void InstallVerInfo();
    void InstallLiveVideo();
    TDoubleReply AnswerVerInfo(const TDoubleCall& call);
    TDoubleReply AnswerBotApi(const TDoubleCall& call);
    TDoubleReply AnswerSilk(const TDoubleCall& call);
    std::unique_ptr<httplib::SSLServer> MakeServer(const std::string& service);
    void StartScoreServices();
    // Starts the listener of `service` on a port of its own.
    void StartServiceListener(const std::string& service);
    void StopScoreServices();
    TDoubleReply AnswerScores(const TDoubleCall& call, bool soccer);
    void Dispatch(const httplib::Request& request, httplib::Response& response, const std::string& service);
    TDoubleReply Answer(const TDoubleCall& call);
    // Answer, with a failure of the double itself as a 500 answer.
    TDoubleReply SafeAnswer(const TDoubleCall& call);
    TDoubleReply AnswerRest(TDoubleEndpoint endpoint, const std::string& operation,
                            const TDoubleCall& call);
    TDoubleReply AnswerJsonRpc(const TDoubleCall& call);
    // The caller's session for an API call; throws TDoubleApiError.
    std::pair<std::string, std::string> Authenticate(const TDoubleCall& call, bool needsAppKey);
    TDoubleReply IdentityReply(const std::string& token, const std::string& status,
                               const std::string& error) const;
    std::string UserOfToken(const std::string& token) const;
    // Sleeps unless Stop comes first; false when it did.
    bool Pause(int milliSeconds);
    static std::string NormalPath(const std::string& path);
    // The key of a route, fault or recorded call: the path, after the name of
    // the service and ":" for the extra listeners.
    static std::string NormalKey(const std::string& key);
    static std::string CallKey(const TDoubleCall& call);

    TDoubleCertificate FCertificate;
    std::unique_ptr<TDoubleStream> FStream;
    std::unique_ptr<TSmtpDouble> FSmtp;
    std::unique_ptr<httplib::SSLServer> FServer;
    std::thread FThread;
    int FPort = 0;
    int FKeepAliveSeconds = DefaultKeepAliveSeconds;

    mutable std::recursive_mutex FLock;
    mutable std::condition_variable_any FChanged;
    bool FStopping = false;
    // Counted up by ReleaseHeld: a held call waits for it to move.
    long long FHeldReleases = 0;
    std::string FAppKey = DefaultAppKey;
    std::map<std::string, TDoubleAccount> FAccounts;
    std::map<std::string, std::string> FSessions; // token -> user name
    long long FNextToken = 1;
    std::map<TOperationKey, TOperationHandler> FOperations;
    std::map<TOperationKey, std::string> FAnswers;
    std::map<std::pair<std::string, std::string>, TRouteHandler> FRoutes;
    std::map<std::string, std::vector<TDoubleFault>> FFaults;
    std::vector<TDoubleCall> FCalls;
    // listMarketBook calls with order or match projections being served.
    int FOrderBookReads = 0;
    std::string FMenu;
    std::string FChart;
    std::string FRaceDetails;
    std::string FCurrencyRates;
    long long FNextCookie = 1;

    struct TServiceListener {
        std::string Service;
        std::unique_ptr<httplib::SSLServer> Server;
        std::thread Thread;
        int Port = 0;
    };
    std::vector<std::unique_ptr<TServiceListener>> FServiceListeners;
    std::string FScoresSalt;
    int FScoresRefreshPeriod = 10;
    std::string FSoccerScores;
    std::string FTennisScores;
    std::string FClearedOrders;
    std::map<std::string, std::string> FVerInfo; // version -> document
    int FClearedPageSize = 1000;

    std::string FBotToken;
    std::string FBotUpdates;
    std::vector<std::string> FBotChats;
    bool FBotWebhook = false;
    std::vector<TBotMessage> FBotMessages;

    struct TSilkPicture {
        std::string Bytes;
        std::string ContentType;
    };
    std::map<std::string, TSilkPicture> FSilks; // by the name below SilkPath

    std::string FLiveVideoCountry;
    std::string FLiveVideoEvents;
};
