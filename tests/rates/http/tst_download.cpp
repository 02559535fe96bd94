// DownloadHTTP against scripted servers on 127.0.0.1: the request on the
// wire, body framing, status classes, redirects with their cookies and limit,
// broken connections, https first and after a redirect, the trust store,
// the time-outs, and the causes of failures told apart. The cookie jar's
// public-suffix rule and the Host line's port, offline.
#include "rates/http/cookiejar.h"
#include "rates/http/download.h"
#include "rates/http/http.h"
#include "rates/ratesfile.h"
#include "rates/http/redirects.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/ratesfiles.h"
#include "tests/support/scopedoverride.h"
#include "tests/support/wine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include <stdexcept>

using testsupport::LoopbackServer;
using testsupport::TlsIdentity;
using namespace std::chrono_literals;

namespace {

// The path many of the tests ask for. It needs no encoding, so it appears in the expected request
// line just as it stands here.
const std::string feedPath = "/stats/eurofxref/eurofxref-daily.xml";
// The body has 76 bytes, 38 per line with its CRLF. The chunk sizes in finalBody_data are worked
// out from that length, so a change here must be carried over there.
const std::string feedBody = "<Cube currency='USD' rate='1.0867'/>\r\n<Cube currency='JPY' rate='169.03'/>\r\n";

// Builds a whole response with a Content-Length that fits the body. Text given as headers must be
// empty or whole lines, each with its own CRLF, because Content-Length follows straight after it;
// a missing CRLF would run two headers into one.
std::string response(const std::string &statusLine, const std::string &headers, const std::string &body)
{
    return "HTTP/1.1 " + statusLine + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"
        + body;
}

// The plain success that ends most scripts.
std::string ok(const std::string &body)
{
    return response("200 OK", "Content-Type: text/xml\r\n", body);
}

// The short body is there on purpose: a download that wrote a redirect's body to the file would
// leave "<p>moved</p>" in front of the real one, and the file comparisons would show it. Extra
// headers follow the same rule as in response(): whole lines with their CRLF.
std::string redirect(const std::string &location, const std::string &extra = {})
{
    return response("302 Found", "Location: " + location + "\r\n" + extra, "<p>moved</p>");
}

// The exact head the client must send, compared byte for byte, so the order of the lines and their
// spelling count as much as their values. The Cookie line comes last and is left out when there is
// no cookie: "a=1" ends the head with "Cookie: a=1", CRLF and the empty line, while an empty
// string leaves the Accept and User-Agent lines followed by the empty line alone.
std::string requestHead(const std::string &path, const std::string &host, const std::string &cookie = {})
{
    return "GET " + path + " HTTP/1.1\r\n"
           "Content-Type: text/html\r\n"
           "Host: " + host + "\r\n"
           "Accept: text/html, */*\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
        + (cookie.empty() ? std::string() : "Cookie: " + cookie + "\r\n") + "\r\n";
}

std::string hostOf(const LoopbackServer &server)
{
    return "127.0.0.1:" + std::to_string(server.port());
}

using Outcome = testsupport::DownloadOutcome;

// What dodownload does: create the file, download into it, close it.
Outcome download(const std::string &address, int port = rates::httpPort)
{
    // The folder goes when this function returns, so the outcome has to carry the file's bytes
    // itself; a path would lead nowhere by then.
    QTemporaryDir dir;
    // The port is the caller's argument to DownloadHTTP, which an address may override with one of
    // its own. The lambda borrows address and port by reference, which outlive the call.
    return testsupport::downloadInto(dir.filePath(QStringLiteral("temp.xml")),
                                     [&](rates::OutputFile &out) { rates::DownloadHTTP(address, out, port); });
}

// Keeps the full length, zero bytes included, which the binary row of finalBody needs. QCOMPARE
// also prints both sides of a QByteArray when they differ, and the data tables hold their texts in
// this type.
QByteArray q(const std::string &s)
{
    return QByteArray::fromStdString(s);
}

} // namespace

// Qt Test finds the private slots by name. A slot ending in _data fills a table, and the slot
// without that ending then runs once per row, fetching the columns by name. A column's name and
// type must therefore match its QFETCH exactly, or the row cannot be read. Each test makes its own
// servers and puts changed settings in place through a scoped object, so the tests do not lean on
// their order.
class DownloadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestOnTheWire_data();
    void requestOnTheWire();
    void hostNameIsLookedUp();
    void hostLineNamesOnlyAnotherPort_data();
    void hostLineNamesOnlyAnotherPort();
    void hostWithoutDefaultPort_data();
    void hostWithoutDefaultPort();
    void finalBody_data();
    void finalBody();
    void failures_data();
    void failures();
    void redirects_data();
    void redirects();
    void redirectToAnotherServer();
    void cookiesFollowTheChain();
    void cookieLifetimes();
    void cookiesWithControlCharactersAreRefused();
    void publicSuffixCookies_data();
    void publicSuffixCookies();
    void chainsAgainstAClosingServer_data();
    void chainsAgainstAClosingServer();
    void noCredentialsOnTheWire();
    void redirectBodyWaitIsBounded();
    void httpsRedirect_data();
    void httpsRedirect();
    void trustStore_data();
    void trustStore();
    void timeouts_data();
    void timeouts();
    void slowButSteadyIsKept();
    void causesTellApart();
};

void DownloadTest::requestOnTheWire_data()
{
    // The path goes into the address as written; requestPath is what must stand in the request
    // line after encoding.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("portInAddress");
    QTest::addColumn<QByteArray>("requestPath");

    QTest::newRow("bank file, port in address") << q(feedPath) << true << q(feedPath);
    QTest::newRow("bank file, port from the caller") << q(feedPath) << false << q(feedPath);
    // The space becomes %20, the bare percent sign %25 and the plus in the query %2B, while the
    // slashes, the question mark and the equals sign keep their meaning and stay. So "/a
    // b/100%.xml?q=x+y" is asked for as "/a%20b/100%25.xml?q=x%2By".
    QTest::newRow("encoded") << QByteArray("/a b/100%.xml?q=x+y") << true << QByteArray("/a%20b/100%25.xml?q=x%2By");
    // The address ends right after the port here. A request line cannot go without a path, so "/"
    // is sent.
    QTest::newRow("no path") << QByteArray() << true << QByteArray("/");
}

void DownloadTest::requestOnTheWire()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, portInAddress);
    QFETCH(QByteArray, requestPath);

    LoopbackServer server(LoopbackServer::replies({ok(feedBody)}));
    // Without a port in the address the server can be reached through the caller's argument alone.
    // With one, the caller still passes 80, so the row also shows that the address's port wins
    // over the argument.
    const std::string address = portInAddress ? server.url(path.toStdString()) : "http://127.0.0.1" + path.toStdString();
    const Outcome result = download(address, portInAddress ? rates::httpPort : server.port());
    QVERIFY2(!result.failed, result.error.c_str());
    QCOMPARE(result.file, q(feedBody));
    const auto requests = server.requests();
    // Checked before the first element is read, since the next line would otherwise index an empty
    // vector.
    QCOMPARE(requests.size(), std::size_t(1));
    QCOMPARE(q(requests[0]), q(requestHead(requestPath.toStdString(), hostOf(server))));
}

// A name goes through the download's own lookup (its thread, the addresses
// handed to libcurl) and stays the request's Host.
void DownloadTest::hostNameIsLookedUp()
{
    LoopbackServer server(LoopbackServer::replies({ok(feedBody)}));
    const std::string host = "localhost:" + std::to_string(server.port());
    const Outcome result = download("http://" + host + feedPath);
    QVERIFY2(!result.failed, result.error.c_str());
    QCOMPARE(result.file, q(feedBody));
    // Comparing the whole vector checks the number of requests and their text in one go: one
    // request, with the name in its Host line and not the address it resolved to.
    QCOMPARE(server.requests(), std::vector<std::string>{requestHead(feedPath, host)});
}

void DownloadTest::hostLineNamesOnlyAnotherPort_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("callerPort");
    QTest::addColumn<QByteArray>("hostLine");

    QTest::newRow("http, none") << QByteArray("http://h.example/x") << 80 << QByteArray("h.example");
    // The caller's port fills in for an http address that names none, and being other than 80 it
    // must show in the Host line.
    QTest::newRow("http, the caller's other") << QByteArray("http://h.example/x") << 8080 << QByteArray("h.example:8080");
    QTest::newRow("http, 80 written") << QByteArray("http://h.example:80/x") << 80 << QByteArray("h.example");
    // 443 is the default of https, not of http, so in a plain address it is a port like any other
    // and is written out. The row "https, 80 written" below is its mirror image.
    QTest::newRow("http, 443 written") << QByteArray("http://h.example:443/x") << 80 << QByteArray("h.example:443");
    // The caller's port is plain HTTP's: https keeps its own.
    QTest::newRow("https, none") << QByteArray("https://h.example/x") << 80 << QByteArray("h.example");
    QTest::newRow("https, 443 written") << QByteArray("https://h.example:443/x") << 80 << QByteArray("h.example");
    QTest::newRow("https, 80 written") << QByteArray("https://h.example:80/x") << 80 << QByteArray("h.example:80");
    QTest::newRow("https, other") << QByteArray("https://h.example:8443/x") << 80 << QByteArray("h.example:8443");
}

void DownloadTest::hostLineNamesOnlyAnotherPort()
{
    QFETCH(QByteArray, address);
    QFETCH(int, callerPort);
    QFETCH(QByteArray, hostLine);
    // The address is only parsed and described. No server is asked, so h.example need not exist.
    // The handle stays in a variable because describe() works on the pointer it lends.
    const rates::detail::UrlHandle url = rates::detail::parseFirstAddress(address.toStdString(), callerPort);
    QCOMPARE(q(rates::detail::describe(url.get()).hostHeader), hostLine);
}

// The bank's own cases on the wire: its scheme's port, so Host names the
// host alone. Needs the privileged ports 80 and 443 of 127.0.0.1.
void DownloadTest::hostWithoutDefaultPort_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("address");

    QTest::newRow("http") << false << q("http://127.0.0.1" + feedPath);
    QTest::newRow("http, 80 written") << false << q("http://127.0.0.1:80" + feedPath);
    // The caller passes 80 for this row as well. The download must still go to 443, where the
    // server listens, or it would not connect at all.
    QTest::newRow("https") << true << q("https://127.0.0.1" + feedPath);
    QTest::newRow("https, 443 written") << true << q("https://127.0.0.1:443" + feedPath);
}

void DownloadTest::hostWithoutDefaultPort()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, address);
    if (tls && !testsupport::loopbackTls)
        QSKIP("no TLS server in this build");

    // Plain rows run through the same set-up with a default identity, and the server below gets no
    // identity at all. The certificate matters to the TLS rows alone.
    const TlsIdentity identity = tls ? TlsIdentity::selfSigned() : TlsIdentity{};
    QTemporaryDir dir;
    const QString caFile = dir.filePath(QStringLiteral("ca.pem"));
    QVERIFY(testsupport::writeFile(caFile, q(identity.certificatePem)));
    rates::DownloadSettings settings = rates::downloadSettings();
    settings.extraCaFile = caFile.toStdString();
    // downloadSettings() hands out a reference to settings every download shares, so the changed
    // copy is put in place for this scope. The object needs a name: an unnamed temporary would end
    // with this statement, before the download starts.
    const testsupport::ScopedOverride trust(rates::downloadSettings(), settings);

    // An optional lets the server be made inside the try block and still be alive after it, when
    // the download runs.
    std::optional<LoopbackServer> server;
    try {
        // Listening on a fixed port fails without the privilege or when something else holds the
        // port; that comes as the runtime_error caught below, and the row is skipped instead of
        // failed.
        server.emplace(LoopbackServer::replies({ok(feedBody)}),
                       tls ? std::optional<TlsIdentity>(identity) : std::nullopt, tls ? 443 : rates::httpPort);
    } catch (const std::runtime_error &) {
        QSKIP("the port is not available here");
    }
    // The caller's port is the plain one, as the program's is.
    const Outcome result = download(address.toStdString(), rates::httpPort);
    QVERIFY2(!result.failed, result.error.c_str());
    QCOMPARE(result.file, q(feedBody));
    // The expected Host is the bare address in all four rows, whether the default port was written
    // or left out.
    QCOMPARE(server->requests(), std::vector<std::string>{requestHead(feedPath, "127.0.0.1")});
}

void DownloadTest::finalBody_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("content-length") << q(ok(feedBody)) << q(feedBody);
    // Two chunks, the second's size line carrying an extension.
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "10\r\n" + feedBody.substr(0, 16) + "\r\n"
                                "3c ; ext=1\r\n" + feedBody.substr(16) + "\r\n"
                                "0\r\n\r\n";
    // The sizes are hexadecimal: 10 is 16 bytes and 3c is 60, together the 76 bytes of the body.
    // The split falls inside the first line, so a chunk boundary that left any framing in the file
    // would show.
    QTest::newRow("chunked") << q(chunked) << q(feedBody);
    // With neither a length nor chunks the end of the connection ends the body. This row and the
    // next depend on the server closing once its handler returns.
    QTest::newRow("until close") << q("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + feedBody) << q(feedBody);
    QTest::newRow("http/1.0 until close") << q("HTTP/1.0 200 OK\r\n\r\n" + feedBody) << q(feedBody);
    // A 204 has no body by definition, so the download must finish without waiting for one and
    // leave an empty file.
    QTest::newRow("204 empty") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << QByteArray();
    QTest::newRow("zero length") << q(ok({})) << QByteArray();
    // The interim head is passed over and the response behind it is the one that counts. The other
    // informational statuses are treated differently, see the rows 101 and 102 of failures_data.
    QTest::newRow("100 continue skipped") << q("HTTP/1.1 100 Continue\r\n\r\n" + ok(feedBody)) << q(feedBody);
    QTest::newRow("other 2xx") << q(response("203 Non-Authoritative", "", feedBody)) << q(feedBody);
    // The length 7 is given on both sides because the bytes include a zero, at which a plain C
    // string would end. The Content-Encoding line asks for nothing here: the bytes go to the file
    // undecoded, line ends included.
    QTest::newRow("binary bytes untouched")
        << q(response("200 OK", "Content-Encoding: gzip\r\n", std::string("\x1f\x8b\0\xff\r\n\n", 7)))
        << QByteArray("\x1f\x8b\0\xff\r\n\n", 7);
    // 76 of 1000 promised bytes arrive and then the connection closes in order: this counts as a
    // success and the file keeps what came. The same bytes followed by a reset are a failure, in
    // the row "reset mid-body".
    QTest::newRow("partial body, orderly close")
        << q("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + feedBody) << q(feedBody);
}

void DownloadTest::finalBody()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, file);

    // The server closes after its reply, so bodies framed by the close end.
    const std::string bytes = reply.toStdString();
    // The bytes are captured by copy, so the handler depends on no local of the test. An empty
    // head means the connection brought no request, and then nothing is sent.
    LoopbackServer server([bytes](LoopbackServer::Connection &c) {
        if (!c.readRequest().empty())
            c.send(bytes);
    });
    const Outcome result = download(server.url(feedPath));
    QVERIFY2(!result.failed, result.error.c_str());
    QCOMPARE(result.file, file);
}

void DownloadTest::failures_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("resetAfter");
    QTest::addColumn<QByteArray>("because");

    // The columns must exist before the first call, since newRow() fills them in the order they
    // were added. An empty "because" stands for any error text.
    const auto row = [](const char *name, const std::string &reply, bool resetAfter, const char *because) {
        QTest::newRow(name) << q(reply) << resetAfter << QByteArray(because);
    };
    row("404", response("404 Not Found", "", "<h1>no such file</h1>"), false, "status 404");
    row("500", response("500 Internal Server Error", "", "oops"), false, "status 500");
    // The server's challenge is not answered with a second request; the 401 itself is the result.
    row("401 without credentials", response("401 Unauthorized", "WWW-Authenticate: Basic realm=x\r\n", ""), false,
        "status 401");
    // A 304 without a Location is reported by its status, while the 301 without one in the last
    // row is reported for the missing Location.
    row("304 without location", "HTTP/1.1 304 Not Modified\r\n\r\n", false, "status 304");
    // A complete 200 follows in the same bytes, yet the download must fail: of the informational
    // statuses, 100 is passed over and this one is not. The file has to stay empty although
    // feedBody was sent.
    row("102 processing", "HTTP/1.1 102 Processing\r\n\r\n" + ok(feedBody), false, "informational status 102");
    row("101 switching", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n" + ok(feedBody), false,
        "informational status 101");
    // No particular text is asked for in this row and the next two; that the download fails and
    // leaves the file empty is enough.
    row("status without number", "HTTP/1.1 OK\r\nContent-Length: 2\r\n\r\nhi", false, "");
    row("not http", "SSH-2.0-OpenSSH_9.2\r\n", false, "");
    row("nothing, closed", "", false, "");
    row("reset mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + feedBody, true, "reset");
    // The head arrives whole but none of the 10 bytes do, so the file is empty, which still counts
    // as a beginning of feedBody in the last check of failures().
    row("reset after head", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", true, "reset");
    // This row and the next two show that the scheme is judged before anything is opened or sent:
    // the error names the rule, not a failed connection.
    row("redirect to ftp", redirect("ftp://127.0.0.1/x.xml"), false, "not http or https");
    row("redirect to file", redirect("file:///etc/passwd"), false, "not http or https");
    row("redirect to javascript", redirect("javascript:alert(1)"), false, "not http or https");
    row("redirect without location", response("301 Moved", "", ""), false, "without a Location");
}

void DownloadTest::failures()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, resetAfter);
    QFETCH(QByteArray, because);

    // Wine's recv on a non-blocking socket gives the end of stream for a
    // reset (Windows gives WSAECONNRESET), so a break looks orderly there.
    if (resetAfter && testsupport::runningUnderWine())
        QSKIP("under Wine a reset reads as an orderly close");
    const std::string bytes = reply.toStdString();
    // The handler sends the row's bytes as they are, so a row may hold a broken head or nothing at
    // all. Returning without a reset closes the connection in order, which is what the rows with
    // resetAfter false rely on.
    LoopbackServer server([bytes, resetAfter](LoopbackServer::Connection &c) {
        if (c.readRequest().empty())
            return;
        c.send(bytes);
        if (resetAfter) {
            c.pause(100ms); // let the bytes reach the client before the reset
            c.reset();
        }
    });
    const Outcome result = download(server.url(feedPath));
    QVERIFY(result.failed);
    // Searching for an empty text finds it at position 0, so rows without a reason pass here with
    // any error.
    QVERIFY2(result.error.find(because.toStdString()) != std::string::npos, result.error.c_str());
    // No byte of a response that failed stays in the file...
    if (!resetAfter)
        QCOMPARE(result.file, QByteArray());
    // ...except the part of a final body that came before the break.
    else
        QVERIFY(q(feedBody).startsWith(result.file));
}

void DownloadTest::redirects_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<bool>("reachesBody");

    QTest::newRow("one, relative") << 1 << QByteArray("/next/") << true;
    // A relative location is resolved against the page that sent it: "next.xml" from
    // /dir/first.xml becomes /dir/next.xml.
    QTest::newRow("one, relative path") << 1 << QByteArray("next.xml") << true;
    // A marker, not an address: the server's port is unknown while the table is filled, so the
    // test replaces it with the server's own URL.
    QTest::newRow("one, absolute") << 1 << QByteArray("ABSOLUTE") << true;
    // Fourteen redirects and the file make 15 requests, the most one download sends. Each hop
    // leads to the same /again, so it is the number of hops that is limited, not a return to an
    // address already seen.
    QTest::newRow("14 then success") << 14 << QByteArray("/again") << true;
    // The fifteenth response is itself a redirect and is not followed. The download then ends
    // without an error and with an empty file, so a caller cannot tell it from a success by the
    // failure alone.
    QTest::newRow("15: empty, no error") << 15 << QByteArray("/again") << false;
}

void DownloadTest::redirects()
{
    QFETCH(int, hops);
    QFETCH(QByteArray, location);
    QFETCH(bool, reachesBody);

    // The absolute form names the server's own port, known only once it
    // listens; connections come only after the script is in place.
    auto script = std::make_shared<LoopbackServer::Handler>();
    // The handler looks the script up at each call, not when it is made, so filling *script
    // further down is enough. Its shared pointer keeps the script alive as long as the server may
    // call it.
    LoopbackServer server([script](LoopbackServer::Connection &c) { (*script)(c); });
    const std::string target = location == "ABSOLUTE" ? server.url("/moved.xml") : location.toStdString();
    std::vector<std::string> replies;
    // The replies with a body double as a check on the file: neither the 302's text nor the 200's
    // may end up in it, though a 200 without a Location would be written.
    for (int i = 0; i < hops; ++i) {
        // Every kind of redirect: 302 with a body, 200 with a Location, 301.
        if (i % 3 == 0)
            replies.push_back(redirect(target));
        else if (i % 3 == 1)
            replies.push_back(response("200 OK", "Location: " + target + "\r\n", "a 200 with a Location"));
        else
            replies.push_back(response("301 Moved Permanently", "Location: " + target + "\r\n", ""));
    }
    // With 15 hops this reply stays unused, as the sixteenth request is never made.
    replies.push_back(ok(feedBody));
    *script = LoopbackServer::replies(std::move(replies));

    const Outcome result = download(server.url("/dir/first.xml"));
    QVERIFY2(!result.failed, result.error.c_str());
    QCOMPARE(result.file, reachesBody ? q(feedBody) : QByteArray());
    const auto requests = server.requests();
    // One hop gives 2 requests and 14 give 15; 15 hops would need 16 and are cut to 15.
    QCOMPARE(int(requests.size()), std::min(hops + 1, 15));
    // The path the last request must name, with the marker and the relative form turned into what
    // the client should have made of them.
    const std::string expectedPath = location == "ABSOLUTE" ? "/moved.xml"
        : location == "next.xml"                            ? "/dir/next.xml"
                                                            : location.toStdString();
    QCOMPARE(q(requests.back()), q(requestHead(expectedPath, hostOf(server))));
}

void DownloadTest::redirectToAnotherServer()
{
    // The second server comes first because its port has to go into the first one's Location.
    LoopbackServer second(LoopbackServer::replies({ok(feedBody)}));
    LoopbackServer first(LoopbackServer::replies(
        {response("301 Moved Permanently", "Location: " + second.url("/final.xml") + "\r\n", std::string(5000, 'x'))}));
    // The first response carries 5000 bytes of body. None of them may reach the file, which must
    // hold the second server's body alone.
    const Outcome result = download(first.url(feedPath));
    QVERIFY2(!result.failed, result.error.c_str());
    QCOMPARE(result.file, q(feedBody));
    QCOMPARE(second.requests(), std::vector<std::string>{requestHead("/final.xml", hostOf(second))});
}

void DownloadTest::cookiesFollowTheChain()
{
    // Of the four cookies in the first response, one may go to /b/page: narrow belongs to another
    // path, foreign names a domain that is not this server's, and secret is for https while this
    // connection is plain. The second response adds one cookie with no path and one in the older
    // Set-Cookie2 form, whose quotes are part of the value sent back.
    LoopbackServer server(LoopbackServer::replies({
        redirect("/b/page", "Set-Cookie: session=abc123; Path=/; HttpOnly\r\n"
                            "Set-Cookie: narrow=1; Path=/elsewhere\r\n"
                            "Set-Cookie: foreign=1; Domain=example.com\r\n"
                            "Set-Cookie: secret=1; Secure\r\n"),
        redirect("/b/last", "Set-Cookie: step=2\r\n"
                            "Set-Cookie2: v2=\"x\"; Version=\"1\"; Path=\"/\"\r\n"),
        ok(feedBody),
    }));
    const Outcome result = download(server.url("/a/start"));
    QVERIFY2(!result.failed, result.error.c_str());
    QCOMPARE(result.file, q(feedBody));
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(3));
    // The first request carries no Cookie line at all, not an empty one.
    QCOMPARE(q(requests[0]), q(requestHead("/a/start", hostOf(server))));
    QCOMPARE(q(requests[1]), q(requestHead("/b/page", hostOf(server), "session=abc123")));
    // "step" was set for /b, the path of the page that set it; longer paths first.
    QCOMPARE(q(requests[2]), q(requestHead("/b/last", hostOf(server), "step=2; session=abc123; v2=\"x\"")));

    // A new download starts with no cookie.
    LoopbackServer again(LoopbackServer::replies({ok(feedBody)}));
    QVERIFY(!download(again.url("/b/last")).failed);
    QCOMPARE(again.requests(), std::vector<std::string>{requestHead("/b/last", hostOf(again))});
}

// Max-Age: zero or less drops the cookie, a number too long to hold keeps
// its sign, and a value that is no number leaves the cookie alone.
void DownloadTest::cookieLifetimes()
{
    // Six cookies, one for each kind of Max-Age, all set by /a/start without a path, so their path
    // is /a and the next request, for /a/next, falls under it.
    LoopbackServer server(LoopbackServer::replies({
        redirect("/a/next", "Set-Cookie: keep=1; Max-Age=60\r\n"
                            "Set-Cookie: zero=1; Max-Age=0\r\n"
                            "Set-Cookie: past=1; Max-Age=-5\r\n"
                            "Set-Cookie: huge=1; Max-Age=99999999999999999999999\r\n"
                            "Set-Cookie: hugepast=1; Max-Age=-99999999999999999999999\r\n"
                            "Set-Cookie: word=1; Max-Age=soon\r\n"),
        ok(feedBody),
    }));
    const Outcome result = download(server.url("/a/start"));
    QVERIFY2(!result.failed, result.error.c_str());
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(2));
    // With equal paths the cookies go out in the order they were set. Those with 0, -5 and the
    // long negative number are gone; the long positive one is kept as if it lasted, and "soon" is
    // ignored as though no Max-Age were given.
    QCOMPARE(q(requests[1]), q(requestHead("/a/next", hostOf(server), "keep=1; huge=1; word=1")));
}

// A control character in a cookie's name or value refuses the cookie whole:
// a bare CR would otherwise start a header of the server's choosing in the
// next request. A TAB may stand between a name's words, not in a value.
void DownloadTest::cookiesWithControlCharactersAreRefused()
{
    // The name with the escape character is written as two literals because a hexadecimal escape
    // takes in every hex digit that follows it: joined, the c would become part of the escape
    // instead of the name. The two good cookies come last, so a refusal that dropped the rest of
    // the headers too would show.
    LoopbackServer server(LoopbackServer::replies({
        redirect("/a/next", std::string("Set-Cookie: a=b\rInjected: yes\r\n"
                                        "Set-Cookie: soh=x\x01y\r\n"
                                        "Set-Cookie: del=x\x7fy; Path=/\r\n"
                                        "Set-Cookie: tab=x\ty\r\n"
                                        "Set-Cookie: es\x1b" "c=1\r\n"
                                        "Set-Cookie: good=1; Path=/\r\n"
                                        "Set-Cookie: also=2\r\n")),
        ok(feedBody),
    }));
    const Outcome result = download(server.url("/a/start"));
    QVERIFY2(!result.failed, result.error.c_str());
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(2));
    // "also" was set last but goes first: it has the default path /a, which is longer than the /
    // of "good". Any refused cookie, or an extra line made from one, would break the exact
    // comparison.
    QCOMPARE(q(requests[1]), q(requestHead("/a/next", hostOf(server), "also=2; good=1")));
}

// A cookie may not reach everyone under a public suffix: www.bank.com
// setting one for "com" would have it sent to evil.com.
void DownloadTest::publicSuffixCookies_data()
{
    QTest::addColumn<QByteArray>("setBy");
    QTest::addColumn<QByteArray>("setCookie");
    QTest::addColumn<QByteArray>("askedBy");
    QTest::addColumn<QByteArray>("sent");

    // No cookie to send is an empty string from headerFor().
    const QByteArray none;
    QTest::newRow("com, to evil.com") << QByteArray("www.bank.com") << QByteArray("s=1; Domain=com")
                                      << QByteArray("evil.com") << none;
    // The same host asks again and still gets nothing, so the cookie is refused outright and not
    // merely held back from other hosts.
    QTest::newRow("com, not even back") << QByteArray("www.bank.com") << QByteArray("s=1; Domain=com")
                                        << QByteArray("www.bank.com") << none;
    // A leading dot and capitals change nothing: ".COM" is judged as "com".
    QTest::newRow(".com") << QByteArray("www.bank.com") << QByteArray("s=1; Domain=.COM") << QByteArray("evil.com")
                          << none;
    // A suffix may have two labels, so counting dots is not enough: co.uk must be refused while
    // bank.com, with as many labels, is allowed.
    QTest::newRow("co.uk") << QByteArray("www.bank.co.uk") << QByteArray("s=1; Domain=co.uk")
                           << QByteArray("evil.co.uk") << none;
    QTest::newRow("a private suffix") << QByteArray("bank.github.io") << QByteArray("s=1; Domain=github.io")
                                      << QByteArray("evil.github.io") << none;
    QTest::newRow("bank.com, to its other host") << QByteArray("www.bank.com") << QByteArray("s=1; Domain=bank.com")
                                                 << QByteArray("rates.bank.com") << QByteArray("s=1");
    QTest::newRow("bank.com, not to evil.com") << QByteArray("www.bank.com") << QByteArray("s=1; Domain=bank.com")
                                               << QByteArray("evil.com") << none;
    QTest::newRow("bank.co.uk, to its other host")
        << QByteArray("www.bank.co.uk") << QByteArray("s=1; Domain=bank.co.uk") << QByteArray("rates.bank.co.uk")
        << QByteArray("s=1");
    // A suffix that is a host of its own keeps the cookie for itself alone.
    QTest::newRow("suffix's own host") << QByteArray("com") << QByteArray("s=1; Domain=com") << QByteArray("com")
                                       << QByteArray("s=1");
    QTest::newRow("suffix's own host, not below") << QByteArray("com") << QByteArray("s=1; Domain=com")
                                                  << QByteArray("evil.com") << none;
}

void DownloadTest::publicSuffixCookies()
{
    QFETCH(QByteArray, setBy);
    QFETCH(QByteArray, setCookie);
    QFETCH(QByteArray, askedBy);
    QFETCH(QByteArray, sent);

    // The jar is used directly, with no server or name lookup, since hosts such as evil.com cannot
    // be played on the loopback address. Each row starts with a jar of its own.
    rates::detail::CookieJar jar;
    jar.store(setCookie.toStdString(), false, setBy.toStdString(), "/");
    QCOMPARE(q(jar.headerFor(askedBy.toStdString(), "/", true)), sent);
}

// A server that closes after every response without saying so: the next
// request of the chain finds its kept connection dead. Each such request
// goes out again on a new connection, however many came before.
void DownloadTest::chainsAgainstAClosingServer_data()
{
    QTest::addColumn<bool>("loop");        // redirects forever, else 14 then the file
    QTest::addColumn<int>("closeAfterMs"); // -1: 2 to 20 ms, drawn per response

    // A wait of 0 closes the connection as the client turns to the next hop; the drawn waits let
    // the close fall before, during or after the next request is sent.
    QTest::newRow("14 redirects, closed at once") << false << 0;
    QTest::newRow("14 redirects, closed a little later") << false << -1;
    QTest::newRow("loop, closed at once") << true << 0;
    QTest::newRow("loop, closed a little later") << true << -1;
}

void DownloadTest::chainsAgainstAClosingServer()
{
    QFETCH(bool, loop);
    QFETCH(int, closeAfterMs);

    // The fixed seed gives the same series of numbers each time the test is run, though not the
    // same timing.
    std::minstd_rand random(12345); // not the Mersenne twister, whose code Qt for Windows carries too
    // The handlers share one generator, and drawing from it changes its state, so two connections
    // handled at once must not draw together.
    std::mutex randomMutex;
    // Whether the client notices the close before or after it sends is a matter of timing, so a
    // single run would prove little. Each run has a new server and so starts counting connections
    // from zero again.
    for (int run = 0; run < 50; ++run) {
        // Capturing by reference holds because all that is captured was declared before the server
        // and outlives it.
        LoopbackServer server([&](LoopbackServer::Connection &c) {
            const std::string head = c.readRequest();
            if (head.empty())
                return;
            // Each connection serves one request and is then closed, so its index is also the
            // number of the request in the chain.
            const int served = static_cast<int>(c.index());
            // Connections 0 to 13 redirect and number 14 sends the file. In the loop rows number
            // 14 redirects as well, which runs into the limit on hops.
            c.send(loop || served < 14 ? redirect("/hop" + std::to_string(served + 1)) : ok(feedBody));
            int wait = closeAfterMs;
            if (wait < 0) {
                const std::lock_guard lock(randomMutex);
                wait = std::uniform_int_distribution<int>(2, 20)(random);
            }
            // The close follows when the handler returns. The response did not announce it, so the
            // client may well keep the connection for its next request.
            c.pause(std::chrono::milliseconds(wait));
        });
        const Outcome result = download(server.url(feedPath));
        QVERIFY2(!result.failed, qPrintable(QStringLiteral("run %1: %2").arg(run).arg(QString::fromStdString(result.error))));
        QCOMPARE(result.file, loop ? QByteArray() : q(feedBody));
        // Fifteen in all rows: 14 redirects and the file, or 15 redirects with the last not
        // followed. A request that had to go out again is counted once, as the dead connection
        // never read it.
        QCOMPARE(server.requests().size(), std::size_t(15));
    }
}

// User information in an address, the first or a redirect's, never reaches
// the wire: no Authorization line, the Host line without it.
void DownloadTest::noCredentialsOnTheWire()
{
    LoopbackServer second(LoopbackServer::replies({ok(feedBody)}));
    LoopbackServer first(
        LoopbackServer::replies({redirect("http://user:secret@" + hostOf(second) + "/final.xml")}));
    const std::string address = first.url(feedPath).insert(std::string("http://").size(), "me:pass@");
    const Outcome result = download(address);
    QVERIFY2(!result.failed, result.error.c_str());
    QCOMPARE(result.file, q(feedBody));
    // The exact comparison covers what must be absent too: an Authorization line, or a Host with
    // "me:pass@" in it, would make the head differ.
    QCOMPARE(first.requests(), std::vector<std::string>{requestHead(feedPath, hostOf(first))});
    QCOMPARE(second.requests(), std::vector<std::string>{requestHead("/final.xml", hostOf(second))});
}

void DownloadTest::redirectBodyWaitIsBounded()
{
    // A redirect whose body never comes in full: after a few seconds the
    // redirect is followed all the same.
    LoopbackServer server([](LoopbackServer::Connection &c) {
        if (c.readRequest().empty())
            return;
        // The first connection stays busy in its pause, so the request for /real can be answered
        // only on another connection, which has a higher index.
        if (c.index() == 0) {
            // 100 bytes are promised and 9 are sent, so the client can know where to go from the
            // head but cannot finish reading the body.
            c.send("HTTP/1.1 302 Found\r\nLocation: /real\r\nContent-Length: 100\r\n\r\nonly this");
            c.pause(30s);
            return;
        }
        c.send(ok(feedBody));
        // Keeps the connection open for up to two seconds more, so the end of the body is known by
        // its length and not by a close.
        c.readRequest(2s);
    });
    QElapsedTimer timer;
    timer.start();
    const Outcome result = download(server.url(feedPath));
    QVERIFY2(!result.failed, result.error.c_str());
    QCOMPARE(result.file, q(feedBody));
    // The limit lies well under the server's 30 second pause. A client that waited for the first
    // connection to close could not pass.
    QVERIFY2(timer.elapsed() < 15000, "the redirect body was waited for far too long");
}

void DownloadTest::httpsRedirect_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("rightName");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<bool>("first"); // https from the first request on, else after a plain one

    QTest::newRow("untrusted certificate") << false << true << false << false;
    QTest::newRow("trusted certificate") << true << true << true << false;
    // Trust alone is not enough: the certificate is in the extra file, but it names another host
    // than the one asked for.
    QTest::newRow("trusted, issued for another name") << true << false << false << false;
    // These three rows repeat the checks with https from the start, where no plain request comes
    // before them.
    QTest::newRow("first, untrusted") << false << true << false << true;
    QTest::newRow("first, trusted") << true << true << true << true;
    QTest::newRow("first, issued for another name") << true << false << false << true;
}

void DownloadTest::httpsRedirect()
{
    QFETCH(bool, trusted);
    QFETCH(bool, rightName);
    QFETCH(bool, succeeds);
    QFETCH(bool, first);
    if (!testsupport::loopbackTls)
        QSKIP("no TLS server in this build");

    // By default the certificate fits the loopback server, as the rows that succeed show. The
    // other one is made out to other.invalid alone.
    const TlsIdentity identity = rightName ? TlsIdentity::selfSigned()
                                           : TlsIdentity::selfSigned("other.invalid", {}, {"other.invalid"});
    QTemporaryDir dir;
    const QString caFile = dir.filePath(QStringLiteral("ca.pem"));
    {
        // The block ends the file's life before the download begins. Closing it writes out what is
        // still buffered, so the certificate can be read in full.
        QFile f(caFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(q(identity.certificatePem));
    }
    rates::DownloadSettings settings = rates::downloadSettings();
    // In the untrusted rows the file exists but no setting names it, so the certificate is unknown
    // to the client.
    if (trusted)
        settings.extraCaFile = caFile.toStdString();
    const testsupport::ScopedOverride trust(rates::downloadSettings(), settings);

    // Made before the plain server, whose Location needs this one's port.
    LoopbackServer secure(LoopbackServer::replies({ok(feedBody)}), identity);
    LoopbackServer plain(LoopbackServer::replies({response("301 Moved Permanently",
                                                           "Location: " + secure.url(feedPath) + "\r\n", "")}));
    const Outcome result = download(first ? secure.url(feedPath) : plain.url(feedPath));
    QCOMPARE(result.failed, !succeeds);
    if (!succeeds)
        QVERIFY2(result.error.find("SSL") != std::string::npos, result.error.c_str());
    QCOMPARE(result.file, succeeds ? q(feedBody) : QByteArray());
    // With https first the plain server stands by unused, and a request there would mean the
    // client had fallen back to plain HTTP.
    QCOMPARE(plain.requests().size(), std::size_t(first ? 0 : 1));
    if (!first)
        QCOMPARE(plain.requests(), std::vector<std::string>{requestHead(feedPath, hostOf(plain))});
    // When the certificate is refused the handshake breaks off before a request is sent, so the
    // secure server must not have seen any path, header or cookie.
    if (succeeds)
        QCOMPARE(secure.requests(), std::vector<std::string>{requestHead(feedPath, hostOf(secure))});
    else
        QCOMPARE(secure.requests().size(), std::size_t(0));
}

// Who vouches for an https server: the system's store, as a folder of
// certificates named by their subjects' hashes or else as the bundle file,
// together with the extra file the build may name.
void DownloadTest::trustStore_data()
{
    QTest::addColumn<bool>("storeIsFolder");
    QTest::addColumn<QString>("signer"); // whose certificate the server shows
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("folder: one of its certificates") << true << QStringLiteral("folder") << true;
    // Same store as the row above but another signer: the extra file adds to the folder and does
    // not replace it.
    QTest::newRow("folder: the extra file's") << true << QStringLiteral("extra") << true;
    QTest::newRow("folder: a stranger's") << true << QStringLiteral("stranger") << false;
    QTest::newRow("bundle: the extra file's") << false << QStringLiteral("extra") << true;
    // The folder with this certificate still lies on the disk, but no setting names it. A client
    // that looked there by itself would wrongly succeed.
    QTest::newRow("bundle: the folder's, which is no store now") << false << QStringLiteral("folder") << false;
}

void DownloadTest::trustStore()
{
    QFETCH(bool, storeIsFolder);
    QFETCH(QString, signer);
    QFETCH(bool, succeeds);
    if (!testsupport::loopbackTls)
        QSKIP("no TLS server in this build");

    // Three self-signed certificates, each its own authority. One goes into the folder, one into
    // the extra file, and the stranger's is written nowhere.
    const std::map<QString, TlsIdentity> identities{
        {QStringLiteral("folder"), TlsIdentity::selfSigned("Folder CA")},
        {QStringLiteral("extra"), TlsIdentity::selfSigned("Extra CA")},
        {QStringLiteral("stranger"), TlsIdentity::selfSigned("Stranger CA")},
    };
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("certs")));
    const TlsIdentity &inFolder = identities.at(QStringLiteral("folder"));
    // The file's name matters: in such a folder a certificate is looked up by the hash of its
    // subject, so under any other name it would not be found.
    QVERIFY(testsupport::writeFile(dir.filePath(QStringLiteral("certs/") + QString::fromStdString(inFolder.hashedFileName)),
                                   q(inFolder.certificatePem)));
    const QString extraFile = dir.filePath(QStringLiteral("extra.pem"));
    QVERIFY(testsupport::writeFile(extraFile, q(identities.at(QStringLiteral("extra")).certificatePem)));

    rates::DownloadSettings settings = rates::downloadSettings();
    // An empty folder setting makes the client use the system's bundle file. The extra file is
    // named in both cases.
    settings.systemCaFolder = storeIsFolder ? dir.filePath(QStringLiteral("certs")).toStdString() : std::string();
    settings.extraCaFile = extraFile.toStdString();
    const testsupport::ScopedOverride trust(rates::downloadSettings(), settings);

    LoopbackServer server(LoopbackServer::replies({ok(feedBody)}), identities.at(signer));
    const Outcome result = download(server.url(feedPath));
    QCOMPARE(result.failed, !succeeds);
    if (!succeeds)
        QVERIFY2(result.error.find("SSL") != std::string::npos, result.error.c_str());
    QCOMPARE(result.file, succeeds ? q(feedBody) : QByteArray());
}

void DownloadTest::timeouts_data()
{
    QTest::addColumn<QString>("kind");
    // The bytes that must be in the file after the failure.
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<QByteArray>("because");

    QTest::newRow("connect never completes") << QStringLiteral("connect") << QByteArray() << QByteArray("timeout");
    QTest::newRow("no response") << QStringLiteral("silent") << QByteArray() << QByteArray("sent nothing");
    // 20 of 76 bytes arrive before the silence. They stay in the file, as with a reset in the
    // middle of a body.
    QTest::newRow("stall mid-body") << QStringLiteral("stall") << q(feedBody.substr(0, 20))
                                    << QByteArray("sent nothing");
}

void DownloadTest::timeouts()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, kept);
    QFETCH(QByteArray, because);

    rates::DownloadSettings settings = rates::downloadSettings();
    // Both limits are made short, and each is far below the 10 seconds allowed at the end, so
    // either may end the download in time.
    settings.connectTimeoutMs = 500;
    settings.stallTimeoutMs = 800;
    const testsupport::ScopedOverride shortTimeouts(rates::downloadSettings(), settings);

    // One of the two is filled, depending on the row. They are declared out here because the one
    // in use must live until the download is over, beyond the branch that makes it.
    std::optional<testsupport::UnansweredPort> unanswered;
    std::optional<LoopbackServer> server;
    std::string address;
    if (kind == QLatin1String("connect")) {
        unanswered.emplace();
        address = "http://127.0.0.1:" + std::to_string(unanswered->port()) + feedPath;
    } else {
        const bool stallInBody = kind == QLatin1String("stall");
        server.emplace([stallInBody](LoopbackServer::Connection &c) {
            if (c.readRequest().empty())
                return;
            // The silent row skips this and sends nothing at all after reading the request; in
            // both rows the stall limit has to end the wait.
            if (stallInBody)
                c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(feedBody.size()) + "\r\n\r\n"
                       + feedBody.substr(0, 20));
            c.pause(60s); // ends early when the server is destroyed
        });
        address = server->url(feedPath);
    }

    QElapsedTimer timer;
    timer.start();
    const Outcome result = download(address);
    QVERIFY(result.failed);
    // The error is put in lower case first, so the texts in the "because" column must be in lower
    // case as well.
    QVERIFY2(q(result.error).toLower().contains(because), result.error.c_str());
    QCOMPARE(result.file, kept);
    // The server would stay silent for 60 seconds, so an end within 10 comes from the client's own
    // limit and not from the server closing.
    QVERIFY2(timer.elapsed() < 10000, "the time-out did not end the download");
}

void DownloadTest::slowButSteadyIsKept()
{
    // Bytes every 200 ms never let the stall limit run out, however long the
    // whole body takes.
    rates::DownloadSettings settings = rates::downloadSettings();
    // The gaps of 200 ms below are less than a seventh of this, which leaves room for a busy
    // machine without a false stall.
    settings.stallTimeoutMs = 1500;
    const testsupport::ScopedOverride shortStall(rates::downloadSettings(), settings);
    LoopbackServer server([](LoopbackServer::Connection &c) {
        if (c.readRequest().empty())
            return;
        // The full length is announced at once, so a download cut short by the limit could not be
        // taken for a complete one.
        c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(feedBody.size()) + "\r\n\r\n");
        c.sendSlowly(feedBody, 8, 200ms);
        c.readRequest(2s);
    });
    const Outcome result = download(server.url(feedPath));
    QVERIFY2(!result.failed, result.error.c_str());
    QCOMPARE(result.file, q(feedBody));
}

// Why a download failed is what the program writes to standard error: a
// 404, a certificate that is not trusted, a name that does not resolve and a
// deadline each say their own.
void DownloadTest::causesTellApart()
{
    // One failure with its situation for the messages, the text the download gave, and a word that
    // text must contain, in lower case.
    struct Cause {
        const char *situation;
        std::string error;
        const char *says;
    };
    // The order in which the causes are added matters: the last check finds the name failure by
    // its index.
    std::vector<Cause> causes;

    {
        LoopbackServer server(LoopbackServer::replies({response("404 Not Found", "", "<h1>no such file</h1>")}));
        causes.push_back({"404", download(server.url(feedPath)).error, "404"});
    }
    // Without TLS this cause is left out and those after it move up by one.
    if (testsupport::loopbackTls) {
        LoopbackServer secure(LoopbackServer::replies({ok(feedBody)}), TlsIdentity::selfSigned());
        causes.push_back({"certificate refused", download(secure.url(feedPath)).error, "certificate"});
    }
    // A name the resolver refuses without asking any server: one label of
    // 64 letters, one more than a name may have.
    const std::string unknownHost = std::string(64, 'a') + ".invalid";
    causes.push_back({"name not found", download("http://" + unknownHost + feedPath).error, "resolve"});
    {
        rates::DownloadSettings settings = rates::downloadSettings();
        // The limit on the whole download, unlike the stall limit of timeouts(), which starts anew
        // with each piece of data. The block keeps it from the other causes.
        settings.totalTimeoutMs = 800;
        const testsupport::ScopedOverride shortDeadline(rates::downloadSettings(), settings);
        LoopbackServer silent([](LoopbackServer::Connection &c) {
            if (!c.readRequest().empty())
                c.pause(60s); // ends early when the server is destroyed
        });
        causes.push_back({"deadline", download(silent.url(feedPath)).error, "time"});
    }

    for (std::size_t i = 0; i < causes.size(); ++i) {
        const Cause &c = causes[i];
        QVERIFY2(q(c.error).toLower().contains(c.says),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.situation), QString::fromStdString(c.error))));
        // Each pair is compared once, by looking back at the earlier ones; four causes give six
        // comparisons. Two situations with one and the same text would leave a reader of the error
        // no way to tell them apart.
        for (std::size_t j = 0; j < i; ++j)
            QVERIFY2(c.error != causes[j].error, c.situation);
    }
    // The 404 is at 0 and the refused certificate at 1, which puts the name failure at 2; without
    // TLS it is at 1. A cause inserted before it would shift this.
    const std::string &notFound = causes[testsupport::loopbackTls ? 2 : 1].error;
    // The text must also name the host that was not found, in full.
    QVERIFY2(notFound.find(unknownHost) != std::string::npos, notFound.c_str());
}

// Runs the slots under a QCoreApplication, so no display is needed. The include after it brings in
// the code moc makes for the class, which is needed here because the class is declared in a source
// file and not in a header.
QTEST_GUILESS_MAIN(DownloadTest)
#include "tst_download.moc"
