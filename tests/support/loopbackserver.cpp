#include "tests/support/loopbackserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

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

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error("loopback server: " + what);
}

std::string bioText(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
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

LoopbackServer::Connection::Connection(LoopbackServer &server, int fd, std::size_t index)
    : m_server(server), m_fd(fd), m_index(index)
{
}

LoopbackServer::Connection::~Connection()
{
    m_tls.reset();
    if (!m_closed)
        ::close(m_fd);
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
        const int n = ::poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR)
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

long LoopbackServer::Connection::receiveSome(char *buffer, std::size_t size, Clock::time_point deadline)
{
    if (m_closed)
        return -1;
    for (;;) {
        if (stopping())
            return -1;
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
        const ssize_t n = ::recv(m_fd, buffer, size, 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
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
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || waitFor(POLLOUT, deadline) != Wait::Ready)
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
        pollfd wake{m_server.m_wakeFd, POLLIN, 0};
        const int timeout = millisecondsUntil(deadline);
        if (timeout == 0)
            return true;
        ::poll(&wake, 1, timeout);
    }
    return false;
}

void LoopbackServer::Connection::close()
{
    if (m_closed)
        return;
    if (m_tls)
        SSL_shutdown(m_tls->ssl.get());
    ::shutdown(m_fd, SHUT_WR);
    // Wait a little for the peer's own close: closing with unread bytes
    // waiting would send a reset instead of the end of stream.
    const auto deadline = Clock::now() + 2s;
    char buffer[4096];
    while (waitFor(POLLIN, deadline) == Wait::Ready) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            break;
    }
    m_tls.reset();
    ::close(m_fd);
    m_closed = true;
}

void LoopbackServer::Connection::reset()
{
    if (m_closed)
        return;
    const linger abortive{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    m_tls.reset();
    ::close(m_fd);
    m_closed = true;
}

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

LoopbackServer::LoopbackServer(Handler handler, std::optional<TlsIdentity> tls, std::uint16_t port)
    : m_handler(std::move(handler))
{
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

    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_wakeFd < 0 || m_listenFd < 0)
        fail("cannot open a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    const int reuse = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 64) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(m_listenFd);
        ::close(m_wakeFd);
        fail("cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    m_stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    m_acceptor.join();
    ::close(m_listenFd);
    ::close(m_wakeFd);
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
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents != 0)
            break;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const std::size_t index = m_accepted++;
        m_workers.emplace_back([this, fd, index] { serve(fd, index); });
    }
    for (auto &worker : m_workers)
        worker.join();
}

void LoopbackServer::serve(int fd, std::size_t index)
{
    Connection connection(*this, fd, index);
    if (m_tls) {
        connection.m_tls = std::make_unique<Connection::Tls>();
        connection.m_tls->ssl.reset(SSL_new(m_tls->ctx.get()));
        if (!connection.m_tls->ssl || SSL_set_fd(connection.m_tls->ssl.get(), fd) != 1 || !connection.handshake()) {
            // A client that refuses the certificate ends up here.
            connection.reset();
            return;
        }
    }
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
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // A backlog of 0 with nobody accepting: a few connections fill the queue
    // and the system drops every later handshake.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 0) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        fail("cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            continue;
        m_fillers.push_back(fd);
        [[maybe_unused]] const int r = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    // Let the fillers' handshakes settle into the queue.
    std::this_thread::sleep_for(100ms);
}

UnansweredPort::~UnansweredPort()
{
    for (const int fd : m_fillers)
        ::close(fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

} // namespace testsupport
