#pragma once

// A scripted server on 127.0.0.1 for tests that talk to the network. It runs
// on threads of its own, so a test may block its own thread (the GUI thread,
// for a window that downloads while it is created) while the server answers.
//
// Each accepted connection runs the handler on its own thread. The handler
// reads requests and answers with raw bytes through the Connection helpers;
// every request read is recorded byte for byte. Every helper gives up when
// the server is being destroyed, so a handler that returns once a helper
// reports failure never holds up the destructor.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

// A socket as the system names it.
#ifdef _WIN32
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

// Whether the server can speak TLS here: it needs OpenSSL, which the Windows
// build does not have. Tests of https skip themselves without it.
#ifdef QUORVEL_TEST_TLS
inline constexpr bool loopbackTls = true;
#else
inline constexpr bool loopbackTls = false;
#endif

// A certificate and its private key, both PEM.
struct TlsIdentity {
    std::string certificatePem;
    std::string privateKeyPem;
    // The certificate's file name in a folder of trusted certificates, where
    // OpenSSL looks a certificate up by the hash of its subject.
    std::string hashedFileName;

    // A self-signed certificate made on the spot, valid from an hour ago for
    // 30 days, naming the given IP addresses and DNS names.
    static TlsIdentity selfSigned(const std::string &commonName = "127.0.0.1",
                                  const std::vector<std::string> &ipAddresses = {"127.0.0.1"},
                                  const std::vector<std::string> &dnsNames = {});
};

class LoopbackServer
{
public:
    class Connection
    {
    public:
        // Position among the server's accepted connections, from 0.
        std::size_t index() const { return m_index; }

        // The next request's head, up to and including its empty line, as
        // received. Empty when the peer closed, the time ran out or the server
        // stops. Bytes after the head stay for the next call.
        std::string readRequest(std::chrono::milliseconds timeout = 10s);
        // All that arrives until the peer closes, the time runs out or the
        // server stops (also the bytes left over by readRequest).
        std::string readUntilClosed(std::chrono::milliseconds timeout = 10s);

        // False when the peer is gone or the server stops.
        bool send(std::string_view bytes);
        bool sendSlowly(std::string_view bytes, std::size_t chunkSize, std::chrono::milliseconds pause);
        // Sends size bytes that fill(offset, buffer, count) writes piece by
        // piece, so a body of any length is never held whole in memory.
        using Filler = std::function<void(std::uint64_t offset, char *buffer, std::size_t count)>;
        bool sendGenerated(std::uint64_t size, const Filler &fill, std::size_t pieceSize = 256 * 1024);
        // Waits; false when the server stops first.
        bool pause(std::chrono::milliseconds duration);

        // Orderly close: end of stream (TLS close-notify first), then a short
        // wait for the peer to close its side, so no unread byte turns into
        // a reset.
        void close();
        // Abortive close: the peer gets a reset.
        void reset();

        bool stopping() const;

        Connection(const Connection &) = delete;
        Connection &operator=(const Connection &) = delete;
        ~Connection();

    private:
        friend class LoopbackServer;
        struct Tls;
        Connection(LoopbackServer &server, NativeSocket fd, std::size_t index);

        enum class Wait { Ready, TimedOut, Stopped };
        Wait waitFor(short events, std::chrono::steady_clock::time_point deadline) const;
        bool tlsRetry(int sslError, std::chrono::steady_clock::time_point deadline) const;
        // >0 bytes read, 0 at end of stream, -1 on error/time-out/stop.
        long receiveSome(char *buffer, std::size_t size, std::chrono::steady_clock::time_point deadline);
        bool handshake();

        LoopbackServer &m_server;
        NativeSocket m_fd;
        std::size_t m_index;
        std::string m_pending;
        std::unique_ptr<Tls> m_tls;
        bool m_closed = false;
    };

    using Handler = std::function<void(Connection &)>;

    // Listens on 127.0.0.1 at the given port, 0 for one the system picks
    // (throws when it is taken). With an identity every connection speaks TLS
    // with it before the handler runs.
    explicit LoopbackServer(Handler handler, std::optional<TlsIdentity> tls = std::nullopt, std::uint16_t port = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:PORT" (https with TLS) followed by path.
    std::string url(std::string_view path = "/") const;

    std::vector<std::string> requests() const;
    std::size_t connectionCount() const { return m_accepted.load(); }

    // A handler answering the requests, in the order they arrive over every
    // connection, with these raw responses. A response holding
    // "Connection: close" closes its connection after it; once the list is
    // used up, connections are closed.
    static Handler replies(std::vector<std::string> responses);

private:
    void acceptLoop();
    void serve(NativeSocket fd, std::size_t index);
    void record(std::string request);

    Handler m_handler;
    struct TlsContext;
    std::unique_ptr<TlsContext> m_tls;
    NativeSocket m_listenFd{};
    NativeSocket m_wakeFd{}; // on Windows none: waits look at m_stopping often
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::size_t> m_accepted{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_workers;
    std::thread m_acceptor;
};

// A port on 127.0.0.1 whose listen queue is full, so that connecting to it
// hangs until the client's connect time-out.
class UnansweredPort
{
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort &) = delete;
    UnansweredPort &operator=(const UnansweredPort &) = delete;
    std::uint16_t port() const { return m_port; }

private:
    NativeSocket m_listenFd{};
    std::vector<NativeSocket> m_fillers;
    std::uint16_t m_port = 0;
};

} // namespace testsupport
