// A response head as libcurl hands it over, line by line, and the cookie jar
// that its Set-Cookie lines fill. The head's outcome agrees with its status
// and Location; the Cookie line that goes out after it holds no control
// character (a TAB aside) and is made only of name=value pairs.
#include "rates/http/cookiejar.h"
#include "rates/http/responsehead.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace rates::detail;

[[noreturn]] void broken(const char *what, std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        char hex[5];
        const auto octet = static_cast<unsigned char>(c);
        if (octet < 0x20 || octet >= 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02x", octet);
            shown += hex;
        } else {
            shown += c;
        }
    }
    std::fprintf(stderr, "%s\n%s\n", what, shown.c_str());
    std::abort();
}

const char *const hosts[] = {"www.ecb.europa.eu", "127.0.0.1", "a.b.example.com", "[::1]"};
const char *const paths[] = {"/", "/stats/eurofxref/eurofxref-daily.xml", "/a/b/", ""};

void checkOutcome(const ResponseHead &head)
{
    switch (head.outcome) {
    case Outcome::Pending:
        return;
    case Outcome::Redirect:
        if (!((head.status >= 300 && head.status <= 399 && head.status != 304) || !head.location.empty()))
            broken("a redirect without a redirect's status or a Location", head.location);
        return;
    case Outcome::Success:
        if (head.status < 200 || head.status > 299 || !head.location.empty())
            broken("a success without a success's status", head.location);
        return;
    case Outcome::Failure:
        if ((head.status >= 200 && head.status <= 399 && head.status != 304) || !head.location.empty())
            broken("a failure with a success's or a redirect's status", head.location);
        return;
    }
}

void checkCookieLine(const std::string &line)
{
    for (const char c : line) {
        const auto octet = static_cast<unsigned char>(c);
        if ((octet < 0x20 && octet != '\t') || octet == 0x7F)
            broken("a control character in the Cookie line", line);
    }
    std::string_view rest = line;
    while (!rest.empty()) {
        const std::size_t end = rest.find("; ");
        const std::string_view pair = rest.substr(0, end);
        const std::size_t eq = pair.find('=');
        if (eq == 0 || eq == std::string_view::npos || pair.substr(0, eq).find(';') != std::string_view::npos)
            broken("a Cookie line piece that is no name=value pair", line);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 2);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string host = hosts[data[0] % std::size(hosts)];
    const std::string setPath = paths[(data[0] >> 2) % std::size(paths)];
    // libcurl cuts the head at line feeds, and refuses a NUL in it.
    std::string_view text(reinterpret_cast<const char *>(data) + 1, size - 1);
    text = text.substr(0, text.find('\0'));

    ResponseHead head;
    std::string problem;
    std::size_t fed = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(line.size());
        fed += line.size();
        if (!readHeaderLine(head, line, problem)) {
            if (problem.empty())
                broken("a refused head without a reason", line);
            return 0;
        }
        if (head.bytes != fed)
            broken("the head's length is not what was fed", line);
        checkOutcome(head);
    }

    CookieJar jar;
    for (const auto &[value, version2] : head.setCookies)
        jar.store(value, version2, host, setPath);
    for (const char *path : paths) {
        for (const bool https : {false, true})
            checkCookieLine(jar.headerFor(host, path, https));
    }
    return 0;
}
