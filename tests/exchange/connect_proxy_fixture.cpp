/*
 * Runs a small HTTP CONNECT proxy on the loopback address, with one thread accepting and one more
 * for each client. Serve reads a request head, records it, then refuses it or relays bytes to the
 * fixed target port; the host named in the request is recorded but not used for connecting. FLock
 * guards what the threads share with the test, and FStop ends their loops.
 */
#include "connect_proxy_fixture.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace {

// The loops wake at least this often to look at FStop, which bounds how long an idle thread delays
// the destructor.
constexpr int PollMs = 50;

bool SendAll(int socket, const char* data, size_t size)
{
    while (size > 0) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

} // namespace

TConnectProxy::TConnectProxy(int targetPort)
    : FTargetPort(targetPort)
{
    FListener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then reads back for FPort.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(FListener, 16) != 0
        || ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the test proxy could not listen");
    FPort = ntohs(address.sin_port);
    FAcceptor = std::thread([this] { Accept(); });
}

TConnectProxy::~TConnectProxy()
{
    FStop = true;
    // The acceptor must end first, as it is the thread that adds workers; after that FWorkers can
    // be walked without the lock.
    FAcceptor.join();
    for (std::thread& worker : FWorkers)
        worker.join();
    ::close(FListener);
}

void TConnectProxy::RequireBasicAuth(const std::string& userName, const std::string& password)
{
    std::lock_guard<std::mutex> locker(FLock);
    // User "a" with password "b" gives "Basic YTpi". While this string is empty, Serve asks for no
    // credentials.
    FExpectedAuthorization = "Basic " + QByteArray::fromStdString(userName + ":" + password).toBase64().toStdString();
}

std::vector<std::string> TConnectProxy::Requests() const
{
    std::lock_guard<std::mutex> locker(FLock);
    return FRequests;
}

void TConnectProxy::Accept()
{
    while (!FStop) {
        pollfd waiting{FListener, POLLIN, 0};
        if (::poll(&waiting, 1, PollMs) <= 0)
            continue;
        const int client = ::accept(FListener, nullptr, nullptr);
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> locker(FLock);
        FWorkers.emplace_back([this, client] { Serve(client); });
    }
}

void TConnectProxy::Serve(int client)
{
    std::string head;
    char buffer[16384];
    // The blank line that ends the head may arrive split over two reads, so the search covers the
    // whole text so far. The size limit is tested before a read, so the last one can overshoot it.
    while (!FStop && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd waiting{client, POLLIN, 0};
        if (::poll(&waiting, 1, PollMs) <= 0)
            continue;
        const ssize_t received = ::recv(client, buffer, sizeof buffer, 0);
        if (received <= 0)
            break;
        head.append(buffer, static_cast<size_t>(received));
    }
    std::string expected;
    {
        std::lock_guard<std::mutex> locker(FLock);
        // Recorded before any check, so Requests also shows refused ones. The expected value is
        // copied out to keep the lock off during network calls.
        FRequests.push_back(head);
        expected = FExpectedAuthorization;
    }
    if (head.rfind("CONNECT ", 0) != 0) {
        const char refusal[] = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
        // The size less one leaves out the string's closing zero byte.
        SendAll(client, refusal, sizeof refusal - 1);
        ::close(client);
        return;
    }
    // The match is exact, header name included; the line end keeps a longer value that merely
    // starts with the expected one from passing.
    if (!expected.empty() && head.find("Proxy-Authorization: " + expected + "\r\n") == std::string::npos) {
        const char refusal[] = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                               "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n";
        SendAll(client, refusal, sizeof refusal - 1);
        ::close(client);
        return;
    }

    const int target = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(FTargetPort));
    if (target < 0 || ::connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const char failure[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        SendAll(client, failure, sizeof failure - 1);
        if (target >= 0)
            ::close(target);
        ::close(client);
        return;
    }
    const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    SendAll(client, established, sizeof established - 1);

    // Relay both ways until one side closes.
    bool open = true;
    while (open && !FStop) {
        pollfd sockets[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
        if (::poll(sockets, 2, PollMs) <= 0)
            continue;
        for (int i = 0; i < 2 && open; ++i) {
            // Hang-ups and errors go on to recv too, whose zero or negative result then ends the
            // relay.
            if (!(sockets[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t received = ::recv(sockets[i].fd, buffer, sizeof buffer, 0);
            if (received <= 0 || !SendAll(sockets[1 - i].fd, buffer, static_cast<size_t>(received)))
                open = false;
        }
    }
    ::close(target);
    ::close(client);
}
