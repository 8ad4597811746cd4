// The race cards' silk pictures of the local exchange's content host.
#include "exchange_double.h"

#include <cstring>

// A second picture under the same name replaces the first, together with its content type.
void TExchangeDouble::SetSilkPicture(const std::string& name, const std::string& bytes,
                                     const std::string& contentType)
{
    auto lock = Locked();
    FSilks[name] = TSilkPicture{bytes, contentType};
}

// The path has to start with SilkPath, since that many characters are cut off to get the name. The
// lock is held until the bytes are copied into the reply.
TDoubleReply TExchangeDouble::AnswerSilk(const TDoubleCall& call)
{
    TDoubleReply reply;
    const std::string name = call.Path.substr(std::strlen(SilkPath));
    auto lock = Locked();
    const auto found = FSilks.find(name);
    if (found == FSilks.end()) {
        reply.Status = 404;
        reply.ContentType = "text/plain;charset=UTF-8";
        reply.Body = "Not Found";
        return reply;
    }
    reply.ContentType = found->second.ContentType;
    reply.Body = found->second.Bytes;
    return reply;
}
