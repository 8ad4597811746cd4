// The exchange's live-video service on a port of its own: the country cookie
// of its root, the list of events with video and the player page.
#include "exchange_double.h"

namespace {

// A player as the exchange's page lays it out: the container holds the
// frame, which carries the size the page was asked for (600 x 450 unless
// "width" and "height" say otherwise) and names the market or event it plays.
constexpr const char* PlayerPageHead = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Live video</title>
<style>body{margin:0;background:#101418;color:#f2f4f6;font:14px sans-serif}
#playerFrame{display:flex;align-items:center;justify-content:center;background:#1f2933}</style>
</head><body>
<div id="playerContainer"><div id="playerFrame" )HTML";

} // namespace

std::string TExchangeDouble::LiveVideoClip(long long eventId, const std::string& mode,
                                           const std::string& countries)
{
    // 24 tokens: the mode is the 9th, the country list the 15th and the
    // event id the 22nd.
    std::string clip = "new clip(101, 'Live clip', 7, 'GB', 0, 'racing', 1, 0, '" + mode
        + "', 'stream', 'en', 12, 'Track', 'Meeting', new Array(";
    clip += countries;
    clip += "), 3, 'hd', 'Feed 1', 2, 5, 'flash', " + std::to_string(eventId) + ", 'Event', 1);";
    return clip;
}

void TExchangeDouble::SetLiveVideoCountry(const std::string& country)
{
    auto lock = Locked();
    FLiveVideoCountry = country;
}

void TExchangeDouble::SetLiveVideoEvents(const std::string& script)
{
    auto lock = Locked();
    FLiveVideoEvents = script;
}

void TExchangeDouble::InstallLiveVideo()
{
    FLiveVideoCountry = "GB";
    FLiveVideoEvents = LiveVideoClip(28001001, "Y", "'GB','IE'") + "\n" + LiveVideoClip(28001002, "X", "'GB'") + "\n";
    const std::string service = std::string(LiveVideoService) + ":";
    FRoutes[{"GET", NormalKey(service + "/")}] = [this](const TDoubleCall&) {
        TDoubleReply reply;
        reply.ContentType = "text/html;charset=UTF-8";
        reply.Body = "<html><body>Live video</body></html>";
        auto lock = Locked();
        if (!FLiveVideoCountry.empty())
            reply.Headers.emplace_back("Set-Cookie", "video=lang=en&ctry=" + FLiveVideoCountry + "; Path=/; Secure");
        return reply;
    };
    FRoutes[{"GET", NormalKey(service + LiveVideoEventsPath)}] = [this](const TDoubleCall&) {
        TDoubleReply reply;
        reply.ContentType = "application/javascript;charset=UTF-8";
        auto lock = Locked();
        reply.Body = FLiveVideoEvents;
        return reply;
    };
    FRoutes[{"GET", NormalKey(service + PlayerPath)}] = [](const TDoubleCall& call) {
        const std::string width = call.QueryParam("width").empty() ? "600" : call.QueryParam("width");
        const std::string height = call.QueryParam("height").empty() ? "450" : call.QueryParam("height");
        // Only digits (and the market id's dot) reach the page.
        const auto plain = [](const std::string& text, const char* allowed) {
            return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
        };
        const std::string market = call.QueryParam("mID");
        const std::string event = call.QueryParam("eID");
        TDoubleReply reply;
        reply.ContentType = "text/html;charset=UTF-8";
        if (!plain(width, "0123456789") || !plain(height, "0123456789")
            || !(plain(market, "0123456789.") || plain(event, "0123456789"))) {
            reply.Status = 400;
            reply.Body = "Bad Request";
            return reply;
        }
        const std::string subject = market.empty() ? "Event " + event : "Market " + market;
        reply.Body = std::string(PlayerPageHead) + "width=\"" + width + "\" height=\"" + height
            + "\" style=\"width:" + width + "px;height:" + height + "px\">" + subject + "</div></div>\n"
            + "</body></html>\n";
        return reply;
    };
}
