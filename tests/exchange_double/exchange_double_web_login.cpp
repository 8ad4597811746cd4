// The exchange's login page for a browser, its two-factor step and the web
// site the page hands the token to.

#include "exchange_double.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>

using nlohmann::json;

namespace {

// Shared by the login route, which sets this cookie, and the finalize route, which looks it up.
constexpr const char* PendingCookie = "pendingLogin";

// The page: its script posts the forms as the exchange's does and reads the
// identity service's JSON answers.
constexpr const char* LoginPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Log in</title></head>
<body>
<form id="loginForm" action="/api/login" method="post">
  <input id="username" name="username" type="text" autocomplete="username">
  <input id="password" name="password" type="password" autocomplete="current-password">
  <button id="login" type="submit">Log in</button>
</form>
<form id="loginVerificationForm" action="/api/finalizeLogin" method="post" style="display:none">
  <input id="code" name="code" type="text" inputmode="numeric">
  <input type="hidden" name="loginStep" value="STRONG_AUTH_CODE_REQUIRED">
  <button id="verify" type="submit">Verify</button>
</form>
<p id="error"></p>
<script>
(function () {
  var query = new URLSearchParams(location.search);
  var product = query.get("product") || "";
  var site = query.get("url") || "";
  function fail(code) {
    query.set("errorCode", code || "UNKNOWN_ERROR");
    location.search = query.toString();
  }
  function handOver(token) {
    var form = document.createElement("form");
    form.method = "post";
    form.action = site;
    [["productToken", token], ["loginStatus", "SUCCESS"]].forEach(function (pair) {
      var input = document.createElement("input");
      input.type = "hidden";
      input.name = pair[0];
      input.value = pair[1];
      form.appendChild(input);
    });
    document.body.appendChild(form);
    form.submit();
  }
  function answered(answer) {
    if (answer.status === "SUCCESS" || answer.status === "LIMITED_ACCESS") {
      handOver(answer.token);
    } else if (answer.status === "LOGIN_RESTRICTED" && answer.error === "STRONG_AUTH_CODE_REQUIRED") {
      document.getElementById("loginForm").style.display = "none";
      document.getElementById("loginVerificationForm").style.display = "";
      document.getElementById("code").focus();
    } else {
      fail(answer.error);
    }
  }
  function post(path, form) {
    fetch(path, {method: "POST", credentials: "same-origin",
                 headers: {"Content-Type": "application/x-www-form-urlencoded",
                           "Accept": "application/json", "X-Application": product},
                 body: new URLSearchParams(new FormData(form)).toString()})
      .then(function (response) { return response.json(); })
      .then(answered, function () { fail("NETWORK_ERROR"); });
  }
  document.getElementById("loginForm").addEventListener("submit", function (event) {
    event.preventDefault();
    post("/api/login", this);
  });
  document.getElementById("loginVerificationForm").addEventListener("submit", function (event) {
    event.preventDefault();
    post("/api/finalizeLogin", this);
  });
  document.getElementById("error").textContent = query.get("errorCode") || "";
})();
</script>
</body></html>
)HTML";

// Served for GET and for the login page's form post alike; the posted token is not looked at.
constexpr const char* SitePage
    = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Exchange</title></head>"
      "<body><p>Logged in.</p></body></html>";

// Walks the pairs between semicolons. In "a=1; pendingLogin=p3" the first pair ends at 3, the
// second starts at 4 as " pendingLogin=p3", loses its leading space and yields "p3". Returns an
// empty string when no pair has that name.
std::string CookieValue(const TDoubleCall& call, const std::string& name)
{
    const std::string cookies = call.Header("Cookie");
    size_t start = 0;
    while (start < cookies.size()) {
        size_t end = cookies.find(';', start);
        if (end == std::string::npos)
            end = cookies.size();
        std::string pair = cookies.substr(start, end - start);
        // A pair of nothing but spaces gives npos here, which erases all of it, so it simply
        // matches no name.
        pair.erase(0, pair.find_first_not_of(' '));
        // The "=" belongs to the comparison, so a cookie whose name merely begins with `name` is
        // not taken for it.
        if (pair.rfind(name + "=", 0) == 0)
            return pair.substr(name.size() + 1);
        // Steps over the semicolon; after the last pair this lies past the end and stops the loop.
        start = end + 1;
    }
    return {};
}

TDoubleReply HtmlReply(const std::string& body)
{
    TDoubleReply reply;
    reply.Body = body;
    reply.ContentType = "text/html; charset=utf-8";
    return reply;
}

} // namespace

// Must run after the plain login route is in FRoutes, because it wraps the handler found there. A
// restricted login is remembered under a fresh cookie, and the finalize route trades that cookie
// and the right code for a session.
void TExchangeDouble::InstallWebLogin()
{
    // Logins that wait for their two-factor code, by cookie: made anew with
    // the routes at every reset.
    struct TPending {
        // Guards both Users and Next, which requests to the two routes share.
        std::mutex Lock;
        std::map<std::string, std::string> Users; // cookie -> user name
        long long Next = 1;
    };
    // Shared ownership, because the handlers outlive this function and must see the same logins;
    // the state goes away with the last handler holding it.
    auto pending = std::make_shared<TPending>();

    FRoutes[{"GET", NormalPath(LoginPagePath)}] = [](const TDoubleCall&) { return HtmlReply(LoginPage); };
    FRoutes[{"GET", NormalPath(SitePath)}] = [](const TDoubleCall&) { return HtmlReply(SitePage); };
    FRoutes[{"POST", NormalPath(SitePath)}] = [](const TDoubleCall&) { return HtmlReply(SitePage); };

    // The login post as before; one that needs a code also sets the cookie
    // that the code's post brings back.
    const TRouteHandler login = FRoutes[{"POST", NormalPath(LoginPath)}];
    // The wrapped handler is captured as a copy: this assignment replaces the map entry it came
    // from, so a reference would make the new handler call itself.
    FRoutes[{"POST", NormalPath(LoginPath)}] = [login, pending](const TDoubleCall& call) {
        TDoubleReply reply = login(call);
        // A body that is no JSON becomes a discarded value instead of an exception, and the reply
        // then passes through unchanged. The is_object test has to come first, since value()
        // throws on anything but an object.
        const json answer = json::parse(reply.Body, nullptr, false);
        if (answer.is_object() && answer.value("status", "") == "LOGIN_RESTRICTED") {
            std::lock_guard<std::mutex> lock(pending->Lock);
            // The counter gives "p1", "p2" and so on, so several logins can wait for their codes
            // at once, even for the same user.
            const std::string cookie = "p" + std::to_string(pending->Next++);
            pending->Users[cookie] = call.FormField("username");
            // HttpOnly does not hinder the page: its script never reads the cookie, and the
            // browser attaches it to the same-origin fetch.
            reply.Headers.emplace_back("Set-Cookie",
                std::string(PendingCookie) + "=" + cookie + "; Path=/; Secure; HttpOnly; SameSite=Strict");
        }
        return reply;
    };

    FRoutes[{"POST", NormalPath(FinalizeLoginPath)}] = [this, pending](const TDoubleCall& call) {
        // The page copies its "product" query parameter into this header, so it has to be opened
        // with the double's application key for the code step to pass.
        if (call.Header("X-Application") != AppKey())
            return IdentityReply("", "FAIL", "INVALID_APP_KEY");
        if (call.FormField("loginStep") != "STRONG_AUTH_CODE_REQUIRED")
            return IdentityReply("", "FAIL", "INPUT_VALIDATION_ERROR");
        std::string userName;
        {
            // The lock covers only the lookup, and the name is copied out, so it is not held
            // during the calls to Account and OpenSession below.
            std::lock_guard<std::mutex> lock(pending->Lock);
            const auto found = pending->Users.find(CookieValue(call, PendingCookie));
            // A request without the cookie ends here too: CookieValue then returns an empty
            // string, while the stored keys start with "p".
            if (found == pending->Users.end())
                return IdentityReply("", "FAIL", "NO_SESSION");
            userName = found->second;
        }
        // A wrong code leaves the pending login in place, so another post with the same cookie can
        // try again.
        if (call.FormField("code") != Account(userName).VerificationCode)
            return IdentityReply("", "FAIL", "INVALID_AUTH_CODE");
        {
            std::lock_guard<std::mutex> lock(pending->Lock);
            // The cookie is spent once the code was right; a later post with it gets NO_SESSION.
            // Erasing by key is harmless if the entry has already gone.
            pending->Users.erase(CookieValue(call, PendingCookie));
        }
        return IdentityReply(OpenSession(userName), "SUCCESS", "");
    };
}
