#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A minimal HTTP proxy on 127.0.0.1 that tunnels every CONNECT to one local
// port, whatever host the client names, and records the request heads it
// received. With credentials set it refuses requests without the matching
// basic authentication (407).
class TConnectProxy {
public:
    explicit TConnectProxy(int targetPort);
    ~TConnectProxy();
    TConnectProxy(const TConnectProxy&) = delete;
    TConnectProxy& operator=(const TConnectProxy&) = delete;

    int Port() const { return FPort; }
    void RequireBasicAuth(const std::string& userName, const std::string& password);
    std::vector<std::string> Requests() const;

private:
    void Accept();
    void Serve(int client);

    int FTargetPort;
    int FListener = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::string FExpectedAuthorization;
    std::vector<std::string> FRequests;
    std::vector<std::thread> FWorkers;
    std::thread FAcceptor;
};
