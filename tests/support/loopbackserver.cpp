#include "tests/support/loopbackserver.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef QUORVEL_TEST_TLS
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// The few places where Winsock and POSIX sockets differ.
#ifdef _WIN32
constexpr NativeSocket noSocket = INVALID_SOCKET;
constexpr int sendFlags = 0;
constexpr int shutWrite = SD_SEND;
using SocketLength = int;
using IoSize = int;
// Waits wake this often to look whether the server is stopping.
constexpr int wakeSliceMs = 50;

int lastError()
{
    return ::WSAGetLastError();
}
bool interrupted(int)
{
    return false;
}
bool wouldBlock(int err)
{
    return err == WSAEWOULDBLOCK;
}
void closeSocket(NativeSocket fd)
{
    ::closesocket(fd);
}
bool makeNonBlocking(NativeSocket fd)
{
    u_long on = 1;
    return ::ioctlsocket(fd, FIONBIO, &on) == 0;
}
NativeSocket newSocket(bool nonBlocking)
{
    const NativeSocket fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd != noSocket && nonBlocking && !makeNonBlocking(fd)) {
        closeSocket(fd);
        return noSocket;
    }
    return fd;
}
NativeSocket acceptSocket(NativeSocket listening)
{
    const NativeSocket fd = ::accept(listening, nullptr, nullptr);
    if (fd != noSocket && !makeNonBlocking(fd)) {
        closeSocket(fd);
        return noSocket;
    }
    return fd;
}
// fds[0] the socket; a second entry (the wake-up) is never set here. The
// wait is cut into slices, after each of which the caller looks again.
int pollSockets(pollfd *fds, int count, int timeoutMs)
{
    for (int i = 1; i < count; ++i)
        fds[i].revents = 0;
    const int slice = timeoutMs < 0 ? wakeSliceMs : std::min(timeoutMs, wakeSliceMs);
    return ::WSAPoll(fds, 1, slice);
}
void waitForWake(NativeSocket, int timeoutMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, wakeSliceMs)));
}
#else
constexpr NativeSocket noSocket = -1;
constexpr int sendFlags = MSG_NOSIGNAL;
constexpr int shutWrite = SHUT_WR;
using SocketLength = socklen_t;
using IoSize = std::size_t;

int lastError()
{
    return errno;
}
bool interrupted(int err)
{
    return err == EINTR;
}
bool wouldBlock(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK;
}
void closeSocket(NativeSocket fd)
{
    ::close(fd);
}
NativeSocket newSocket(bool nonBlocking)
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
}
NativeSocket acceptSocket(NativeSocket listening)
{
    return ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}
int pollSockets(pollfd *fds, int count, int timeoutMs)
{
    return ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
}
void waitForWake(NativeSocket wakeFd, int timeoutMs)
{
    pollfd wake{wakeFd, POLLIN, 0};
    ::poll(&wake, 1, timeoutMs);
}
#endif

// Winsock must be started in each process that uses it; every server holds
// it while it lives.
struct SocketLibrary {
#ifdef _WIN32
    SocketLibrary()
    {
        WSADATA data{};
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
            throw std::runtime_error("loopback server: cannot start Winsock");
    }
    ~SocketLibrary() { ::WSACleanup(); }
    SocketLibrary(const SocketLibrary &) = delete;
    SocketLibrary &operator=(const SocketLibrary &) = delete;
#endif
};

#ifdef QUORVEL_TEST_TLS
template<auto Free>
struct Deleter {
    template<typename T>
    void operator()(T *p) const noexcept
    {
        Free(p);
    }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL_free>>;

std::string bioText(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}
#endif

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error("loopback server: " + what);
}

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

bool containsNoCase(std::string_view text, std::string_view needle)
{
    const auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

} // namespace

#ifndef QUORVEL_TEST_TLS
TlsIdentity TlsIdentity::selfSigned(const std::string &, const std::vector<std::string> &,
                                    const std::vector<std::string> &)
{
    fail("no TLS in this build");
}

struct LoopbackServer::TlsContext {
};

struct LoopbackServer::Connection::Tls {
};
#else
TlsIdentity TlsIdentity::selfSigned(const std::string &commonName, const std::vector<std::string> &ipAddresses,
                                    const std::vector<std::string> &dnsNames)
{
    const KeyPtr key(EVP_EC_gen("P-256"));
    const X509Ptr cert(X509_new());
    if (!key || !cert)
        fail("cannot make a key");
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F;
    BIGNUM *serialNumber = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(serialNumber, X509_get_serialNumber(cert.get()));
    BN_free(serialNumber);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);

    std::string altNames;
    for (const auto &ip : ipAddresses)
        altNames += (altNames.empty() ? "IP:" : ",IP:") + ip;
    for (const auto &dns : dnsNames)
        altNames += (altNames.empty() ? "DNS:" : ",DNS:") + dns;

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    const auto addExtension = [&](int nid, const std::string &value) {
        const ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
        if (!ext || !X509_add_ext(cert.get(), ext.get(), -1))
            fail("cannot add a certificate extension");
    };
    addExtension(NID_basic_constraints, "critical,CA:TRUE");
    addExtension(NID_subject_key_identifier, "hash");
    if (!altNames.empty())
        addExtension(NID_subject_alt_name, altNames);
    if (!X509_sign(cert.get(), key.get(), EVP_sha256()))
        fail("cannot sign the certificate");

    const BioPtr certOut(BIO_new(BIO_s_mem()));
    const BioPtr keyOut(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_X509(certOut.get(), cert.get())
        || !PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        fail("cannot write the certificate");
    char hashed[16];
    std::snprintf(hashed, sizeof hashed, "%08lx.0", X509_subject_name_hash(cert.get()));
    return {bioText(certOut.get()), bioText(keyOut.get()), hashed};
}

struct LoopbackServer::TlsContext {
    SslCtxPtr ctx;
};

struct LoopbackServer::Connection::Tls {
    SslPtr ssl;
};
#endif

LoopbackServer::Connection::Connection(LoopbackServer &server, NativeSocket fd, std::size_t index)
    : m_server(server), m_fd(fd), m_index(index)
{
}

LoopbackServer::Connection::~Connection()
{
    m_tls.reset();
    if (!m_closed)
        closeSocket(m_fd);
}

bool LoopbackServer::Connection::stopping() const
{
    return m_server.m_stopping.load();
}

LoopbackServer::Connection::Wait LoopbackServer::Connection::waitFor(short events, Clock::time_point deadline) const
{
    for (;;) {
        if (stopping())
            return Wait::Stopped;
        pollfd fds[2] = {{m_fd, events, 0}, {m_server.m_wakeFd, POLLIN, 0}};
        const int timeout = millisecondsUntil(deadline);
        const int n = pollSockets(fds, 2, timeout);
        if (n < 0 && !interrupted(lastError()))
            return Wait::Stopped;
        if (fds[1].revents != 0 || stopping())
            return Wait::Stopped;
        if (n > 0 && fds[0].revents != 0)
            return Wait::Ready;
        if (Clock::now() >= deadline)
            return Wait::TimedOut;
    }
}

// After a TLS call that could not finish: waits for what it asked for and
// says whether to call it again. Anything else ends the exchange.
#ifdef QUORVEL_TEST_TLS
bool LoopbackServer::Connection::tlsRetry(int sslError, Clock::time_point deadline) const
{
    const short events = sslError == SSL_ERROR_WANT_READ    ? POLLIN
                         : sslError == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                            : 0;
    if (events != 0 && waitFor(events, deadline) == Wait::Ready)
        return true;
    ERR_clear_error();
    return false;
}
#else
bool LoopbackServer::Connection::tlsRetry(int, Clock::time_point) const
{
    return false;
}
#endif

long LoopbackServer::Connection::receiveSome(char *buffer, std::size_t size, Clock::time_point deadline)
{
    if (m_closed)
        return -1;
    for (;;) {
        if (stopping())
            return -1;
#ifdef QUORVEL_TEST_TLS
        if (m_tls) {
            const int n = SSL_read(m_tls->ssl.get(), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
            if (n > 0)
                return n;
            const int err = SSL_get_error(m_tls->ssl.get(), n);
            if (err == SSL_ERROR_ZERO_RETURN)
                return 0;
            if (tlsRetry(err, deadline))
                continue;
            return -1;
        }
#endif
        const auto n = ::recv(m_fd, buffer, static_cast<IoSize>(std::min<std::size_t>(size, 1 << 20)), 0);
        if (n >= 0)
            return n;
        const int err = lastError();
        if (interrupted(err))
            continue;
        if (!wouldBlock(err))
            return -1;
        if (waitFor(POLLIN, deadline) != Wait::Ready)
            return -1;
    }
}

std::string LoopbackServer::Connection::readRequest(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    char buffer[16384];
    for (;;) {
        const std::size_t end = m_pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string request = m_pending.substr(0, end + 4);
            m_pending.erase(0, end + 4);
            m_server.record(request);
            return request;
        }
        const long n = receiveSome(buffer, sizeof buffer, deadline);
        if (n <= 0)
            return {};
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string LoopbackServer::Connection::readUntilClosed(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    char buffer[16384];
    for (;;) {
        const long n = receiveSome(buffer, sizeof buffer, deadline);
        if (n <= 0)
            break;
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
    return std::exchange(m_pending, {});
}

bool LoopbackServer::Connection::send(std::string_view bytes)
{
    if (m_closed)
        return false;
    while (!bytes.empty()) {
        if (stopping())
            return false;
        // A peer that stops reading for a minute is taken as gone.
        const auto deadline = Clock::now() + 60s;
#ifdef QUORVEL_TEST_TLS
        if (m_tls) {
            const int n = SSL_write(m_tls->ssl.get(), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (tlsRetry(SSL_get_error(m_tls->ssl.get(), n), deadline))
                continue;
            return false;
        }
#endif
        const auto n = ::send(m_fd, bytes.data(), static_cast<IoSize>(std::min<std::size_t>(bytes.size(), 1 << 20)),
                              sendFlags);
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        const int err = lastError();
        if (interrupted(err))
            continue;
        if (!wouldBlock(err) || waitFor(POLLOUT, deadline) != Wait::Ready)
            return false;
    }
    return true;
}

bool LoopbackServer::Connection::sendSlowly(std::string_view bytes, std::size_t chunkSize,
                                            std::chrono::milliseconds pauseBetween)
{
    chunkSize = std::max<std::size_t>(chunkSize, 1);
    while (!bytes.empty()) {
        const std::size_t n = std::min(chunkSize, bytes.size());
        if (!send(bytes.substr(0, n)))
            return false;
        bytes.remove_prefix(n);
        if (!bytes.empty() && !pause(pauseBetween))
            return false;
    }
    return true;
}

bool LoopbackServer::Connection::sendGenerated(std::uint64_t size, const Filler &fill, std::size_t pieceSize)
{
    std::vector<char> piece(std::max<std::size_t>(pieceSize, 1));
    for (std::uint64_t offset = 0; offset < size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - offset));
        fill(offset, piece.data(), n);
        if (!send(std::string_view(piece.data(), n)))
            return false;
        offset += n;
    }
    return true;
}

bool LoopbackServer::Connection::pause(std::chrono::milliseconds duration)
{
    const auto deadline = Clock::now() + duration;
    while (!stopping()) {
        const int timeout = millisecondsUntil(deadline);
        if (timeout == 0)
            return true;
        waitForWake(m_server.m_wakeFd, timeout);
    }
    return false;
}

void LoopbackServer::Connection::close()
{
    if (m_closed)
        return;
#ifdef QUORVEL_TEST_TLS
    if (m_tls)
        SSL_shutdown(m_tls->ssl.get());
#endif
    ::shutdown(m_fd, shutWrite);
    // Wait a little for the peer's own close: closing with unread bytes
    // waiting would send a reset instead of the end of stream.
    const auto deadline = Clock::now() + 2s;
    char buffer[4096];
    while (waitFor(POLLIN, deadline) == Wait::Ready) {
        const auto n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && !interrupted(lastError()) && !wouldBlock(lastError())))
            break;
    }
    m_tls.reset();
    closeSocket(m_fd);
    m_closed = true;
}

void LoopbackServer::Connection::reset()
{
    if (m_closed)
        return;
    const linger abortive{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abortive), sizeof abortive);
    m_tls.reset();
    closeSocket(m_fd);
    m_closed = true;
}

#ifdef QUORVEL_TEST_TLS
bool LoopbackServer::Connection::handshake()
{
    const auto deadline = Clock::now() + 10s;
    for (;;) {
        const int r = SSL_accept(m_tls->ssl.get());
        if (r == 1)
            return true;
        if (!tlsRetry(SSL_get_error(m_tls->ssl.get(), r), deadline))
            return false;
    }
}

#else
bool LoopbackServer::Connection::handshake()
{
    return false;
}
#endif

LoopbackServer::LoopbackServer(Handler handler, std::optional<TlsIdentity> tls, std::uint16_t port)
    : m_handler(std::move(handler))
{
    [[maybe_unused]] static const SocketLibrary sockets;
    m_wakeFd = noSocket;
#ifndef QUORVEL_TEST_TLS
    if (tls)
        fail("no TLS in this build");
#else
    // The TLS library writes with plain write(): a client that hangs up
    // mid-handshake must not kill the test process.
    ::signal(SIGPIPE, SIG_IGN);
    if (tls) {
        m_tls = std::make_unique<TlsContext>();
        m_tls->ctx.reset(SSL_CTX_new(TLS_server_method()));
        const BioPtr certIn(BIO_new_mem_buf(tls->certificatePem.data(), static_cast<int>(tls->certificatePem.size())));
        const BioPtr keyIn(BIO_new_mem_buf(tls->privateKeyPem.data(), static_cast<int>(tls->privateKeyPem.size())));
        const X509Ptr cert(PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr));
        const KeyPtr key(PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr));
        if (!m_tls->ctx || !cert || !key || SSL_CTX_use_certificate(m_tls->ctx.get(), cert.get()) != 1
            || SSL_CTX_use_PrivateKey(m_tls->ctx.get(), key.get()) != 1)
            fail("cannot set up TLS");
        SSL_CTX_set_options(m_tls->ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
        SSL_CTX_set_mode(m_tls->ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    }
#endif

#ifndef _WIN32
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        fail("cannot open a socket");
#endif
    m_listenFd = newSocket(true);
    if (m_listenFd == noSocket) {
        if (m_wakeFd != noSocket)
            closeSocket(m_wakeFd);
        fail("cannot open a socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    SocketLength length = sizeof address;
#ifndef _WIN32
    // On Windows the same option would let a second server take the port.
    const int reuse = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
#endif
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 64) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        closeSocket(m_listenFd);
        if (m_wakeFd != noSocket)
            closeSocket(m_wakeFd);
        fail("cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    m_stopping = true;
#ifndef _WIN32
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
#endif
    m_acceptor.join();
    closeSocket(m_listenFd);
    if (m_wakeFd != noSocket)
        closeSocket(m_wakeFd);
}

std::string LoopbackServer::url(std::string_view path) const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::vector<std::string> LoopbackServer::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackServer::record(std::string request)
{
    const std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
}

void LoopbackServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int n = pollSockets(fds, 2, -1);
        if (n < 0 && !interrupted(lastError()))
            break;
        if (fds[1].revents != 0)
            break;
        if (n <= 0)
            continue;
        const NativeSocket fd = acceptSocket(m_listenFd);
        if (fd == noSocket)
            continue;
        const std::size_t index = m_accepted++;
        m_workers.emplace_back([this, fd, index] { serve(fd, index); });
    }
    for (auto &worker : m_workers)
        worker.join();
}

void LoopbackServer::serve(NativeSocket fd, std::size_t index)
{
    Connection connection(*this, fd, index);
#ifdef QUORVEL_TEST_TLS
    if (m_tls) {
        connection.m_tls = std::make_unique<Connection::Tls>();
        connection.m_tls->ssl.reset(SSL_new(m_tls->ctx.get()));
        if (!connection.m_tls->ssl || SSL_set_fd(connection.m_tls->ssl.get(), fd) != 1 || !connection.handshake()) {
            // A client that refuses the certificate ends up here.
            connection.reset();
            return;
        }
    }
#endif
    try {
        m_handler(connection);
    } catch (...) {
        // A failing handler only loses its own connection.
    }
    connection.close();
}

LoopbackServer::Handler LoopbackServer::replies(std::vector<std::string> responses)
{
    struct Script {
        std::mutex mutex;
        std::vector<std::string> responses;
        std::size_t next = 0;
    };
    auto script = std::make_shared<Script>();
    script->responses = std::move(responses);
    return [script](Connection &connection) {
        for (;;) {
            if (connection.readRequest().empty())
                return;
            std::string response;
            {
                const std::lock_guard lock(script->mutex);
                if (script->next >= script->responses.size())
                    return;
                response = script->responses[script->next++];
            }
            if (!connection.send(response))
                return;
            const std::string_view head = std::string_view(response).substr(0, response.find("\r\n\r\n"));
            if (containsNoCase(head, "\r\nConnection: close"))
                return;
        }
    };
}

UnansweredPort::UnansweredPort()
{
    [[maybe_unused]] static const SocketLibrary sockets;
    m_listenFd = newSocket(false);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SocketLength length = sizeof address;
    // A backlog of 0 with nobody accepting: a few connections fill the queue
    // and the system drops every later handshake.
    if (m_listenFd == noSocket || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 0) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (m_listenFd != noSocket)
            closeSocket(m_listenFd);
        fail("cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    for (int i = 0; i < 4; ++i) {
        const NativeSocket fd = newSocket(true);
        if (fd == noSocket)
            continue;
        m_fillers.push_back(fd);
        [[maybe_unused]] const int r = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    // Let the fillers' handshakes settle into the queue.
    std::this_thread::sleep_for(100ms);
}

UnansweredPort::~UnansweredPort()
{
    for (const NativeSocket fd : m_fillers)
        closeSocket(fd);
    if (m_listenFd != noSocket)
        closeSocket(m_listenFd);
}

} // namespace testsupport
