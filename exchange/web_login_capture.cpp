/*
 * Turns the requests a login page makes into a login result. Apply first checks the page and the
 * target against the endpoint table, then looks for an error code in the address, a success post
 * in the body and last the steps that only give a progress text. The user name kept from one
 * request decides whether a later error code counts, so requests must be fed in the order they
 * were made. The static helpers build the login address and a script that fills in the user name.
 */
#include <exchange/web_login_capture.h>

#include <exchange/endpoints.h>
#include <exchange/native_login.h>
#include <model/translation.h>

namespace {

constexpr const char* LoginPath = "/api/login";
constexpr const char* FinalizeLoginPath = "/api/finalizeLogin";

bool SameHost(const QUrl& url, const QString& baseUrl)
{
    // With no base configured, both hosts could be empty and both ports 443, so an HTTPS address
    // without a host would match.
    if (baseUrl.isEmpty())
        return false;
    const QUrl base(baseUrl);
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && url.port(443) == base.port(443);
}

bool SamePath(const QUrl& url, const char* path)
{
    // The query is not part of the path, and trailing slashes are dropped: "/api/login/" matches
    // "/api/login", while a bare "/" stays.
    QString own = url.path();
    while (own.endsWith(QLatin1Char('/')) && own.size() > 1)
        own.chop(1);
    return own == QLatin1String(path);
}

QString FormDecode(QByteArray value)
{
    // Blanks must come before the percent decoding: "a%2Bb+c" gives "a+b c", while the other order
    // would lose the encoded plus.
    value.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
}

} // namespace

TWebLoginCapture::TWebLoginCapture(TLoginDomain domain)
    : FDomain(domain)
{
}

void TWebLoginCapture::SetDomain(TLoginDomain domain)
{
    FDomain = domain;
    FSessionToken.clear();
    FErrorCode.clear();
    FUsername.clear();
}

bool TWebLoginCapture::IsIdentityAddress(const QUrl& url) const
{
    return SameHost(url, Endpoints().BaseUrl(erIdentity, FDomain));
}

bool TWebLoginCapture::IsExchangeAddress(const QUrl& url) const
{
    return IsIdentityAddress(url) || SameHost(url, Endpoints().BaseUrl(erWebSite, FDomain));
}

QString TWebLoginCapture::PairValue(const QByteArray& pairs, const QByteArray& name)
{
    // The first pair of that name wins. The split is at its first "=", so "t=ab==" gives "ab==".
    for (const QByteArray& pair : pairs.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = equals < 0 ? pair : pair.left(equals);
        if (key == name)
            return equals < 0 ? QString() : FormDecode(pair.mid(equals + 1));
    }
    return {};
}

TWebLoginCapture::TOutcome TWebLoginCapture::Apply(
    const QUrl& pageUrl, const TRequest& request, QString& progress)
{
    progress.clear();
    // Anything but the exchange's own page talking to the exchange's own
    // hosts could hand over a token of its choosing.
    if (!IsIdentityAddress(pageUrl) || !IsExchangeAddress(request.Url))
        return coNone;

    // Without a login request seen first, an error code in the address is ignored. Once one is
    // recorded, further requests carrying it are not reported again.
    if (!FUsername.isEmpty() && FErrorCode.isEmpty()) {
        // The query stays encoded here because PairValue splits before it decodes: an encoded "&"
        // inside a value must not end the pair.
        const QString code = PairValue(request.Url.query(QUrl::FullyEncoded).toUtf8(), "errorCode");
        if (!code.isEmpty()) {
            FSessionToken.clear();
            FErrorCode = code;
            return coErrorCode;
        }
    }

    // This comes before the identity check below, since the token is posted to the web site.
    if (PairValue(request.Body, "loginStatus") == QLatin1String("SUCCESS")) {
        FSessionToken = PairValue(request.Body, "productToken");
        return coToken;
    }

    if (!IsIdentityAddress(request.Url))
        return coNone;
    // The same request may be seen once more without its body (the browser
    // shows only the address): that says nothing about the user.
    if (SamePath(request.Url, LoginPath) && !request.Body.isEmpty()) {
        // A name that is not empty also arms the error code check above.
        FUsername = PairValue(request.Body, "username");
        progress = LoginStartText();
    } else if (SamePath(request.Url, FinalizeLoginPath) && request.Body.contains("code=")
        && request.Body.contains("loginStep=STRONG_AUTH_CODE_REQUIRED")) {
        progress = TranslateText(QLatin1String(LoginCheckingCodeText));
    }
    return coNone;
}

QUrl TWebLoginCapture::LoginPageUrl(TLoginDomain domain, const QString& appKey)
{
    const QString site = Endpoints().BaseUrl(erWebSite, domain);
    const QString path = QStringLiteral("/view/login?product=")
        + QString::fromLatin1(QUrl::toPercentEncoding(appKey)) + QStringLiteral("&url=")
        + QString::fromLatin1(QUrl::toPercentEncoding(site));
    return QUrl(Endpoints().Url(erIdentity, domain, path), QUrl::StrictMode);
}

QString TWebLoginCapture::ScriptStringLiteral(const QString& text)
{
    QString literal;
    literal.reserve(text.size() + 2);
    literal += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            literal += QLatin1String("\\\"");
            break;
        case '\\':
            literal += QLatin1String("\\\\");
            break;
        case '\n':
            literal += QLatin1String("\\n");
            break;
        case '\r':
            literal += QLatin1String("\\r");
            break;
        case '\t':
            literal += QLatin1String("\\t");
            break;
        default:
            // Markup and quote characters as escapes too, so that the literal
            // is just as safe inside a page as inside a script.
            if (c.unicode() < 0x20 || c == QLatin1Char('<') || c == QLatin1Char('>')
                || c == QLatin1Char('&') || c == QLatin1Char('\'') || c.unicode() == 0x2028
                || c.unicode() == 0x2029)
                literal += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                literal += c;
        }
    }
    literal += QLatin1Char('"');
    return literal;
}

QString TWebLoginCapture::FillUsernameScript(const QString& username)
{
    // The placeholder has no quotes because the literal brings its own. An element the page lacks
    // is skipped.
    return QStringLiteral("(function () {"
                          " var user = document.getElementById(\"username\");"
                          " if (user) user.value = %1;"
                          " var password = document.getElementById(\"password\");"
                          " if (password) password.focus();"
                          " })();")
        .arg(ScriptStringLiteral(username));
}
