/*
 * Answers a version query with the XML text stored under the version that ends the request path.
 * InstallVerInfo puts one default document in place, SetVerInfo adds or replaces others, and
 * AnswerVerInfo looks them up by exact text.
 */
#include "exchange_double.h"

// The maker's version-information service: one XML document per version of
// the program that asks.

std::string TExchangeDouble::DefaultVerInfo(const std::string& version)
{
    // The version goes in unescaped as both the current and the latest one, so the asking program
    // finds nothing newer; it must hold no XML markup characters.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<verinfo>\n"
           "  <currversion><vn>"
        + version
        + "</vn><status>ACTIVE</status></currversion>\n"
          "  <latestversion>\n"
          "    <vn>"
        + version
        + "</vn>\n"
          "    <app_url>https://downloads.example.com/skelvor-"
        + version
        + ".tar.gz</app_url>\n"
          "    <upd_url>https://downloads.example.com/skelvor</upd_url>\n"
          "    <releasedate>2026-12-01</releasedate>\n"
          "    <changes/>\n"
          "  </latestversion>\n"
          "  <earliestversions/>\n"
          "</verinfo>\n";
}

void TExchangeDouble::SetVerInfo(const std::string& version, const std::string& xml)
{
    auto lock = Locked();
    FVerInfo[version] = xml;
}

void TExchangeDouble::InstallVerInfo()
{
    // Cleared first, so documents set through SetVerInfo do not survive a reinstall.
    FVerInfo.clear();
    FVerInfo["5.14"] = DefaultVerInfo("5.14");
}

TDoubleReply TExchangeDouble::AnswerVerInfo(const TDoubleCall& call)
{
    const std::string version
        = NormalPath(call.Path).substr(std::char_traits<char>::length(VerInfoPrefix));
    TDoubleReply reply;
    auto lock = Locked();
    // Uses find rather than the index operator, so asking for an unknown version does not add an
    // empty document.
    const auto found = FVerInfo.find(version);
    if (found == FVerInfo.end()) {
        reply.Status = 404;
        reply.ContentType = "text/plain;charset=UTF-8";
        reply.Body = "Not Found";
        return reply;
    }
    reply.ContentType = "text/xml;charset=UTF-8";
    reply.Body = found->second;
    return reply;
}
