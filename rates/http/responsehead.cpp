#include "rates/http/responsehead.h"

#include "rates/http/curlsupport.h"

namespace rates::detail {

namespace {

// Status lines and headers of one request, informational responses included.
// libcurl bounds each line but not how many come: a server that never ends
// its head, or repeats 100 Continue forever, would otherwise never stall
// and never finish.
constexpr std::size_t maxHeadBytes = 256 * 1024;

long parseStatus(std::string_view statusLine)
{
    const std::size_t space = statusLine.find(' ');
    if (space == std::string_view::npos)
        return -1;
    long code = 0;
    std::size_t i = space + 1;
    const std::size_t digitsStart = i;
    while (i < statusLine.size() && statusLine[i] >= '0' && statusLine[i] <= '9' && i - digitsStart < 6)
        code = code * 10 + (statusLine[i++] - '0');
    return i == digitsStart ? -1 : code;
}

} // namespace

bool readHeaderLine(ResponseHead &head, std::string_view line, std::string &problem)
{
    head.bytes += line.size();
    if (head.bytes > maxHeadBytes) {
        problem = "The server's response head is longer than " + std::to_string(maxHeadBytes) + " bytes";
        return false;
    }
    // Lines after the final head are a chunked body's trailers: they neither
    // redirect nor set cookies.
    if (head.outcome != Outcome::Pending)
        return true;

    if (line.starts_with("HTTP/")) {
        // Every response, an informational one included, starts afresh.
        head.status = parseStatus(trim(line));
        head.location.clear();
        head.setCookies.clear();
        head.contentLength.reset();
        head.outcome = Outcome::Pending;
        return true;
    }
    if (trim(line).empty()) {
        if (head.status >= 100 && head.status <= 199) {
            if (head.status == 100)
                return true;
            problem = "The server answered with the informational status " + std::to_string(head.status);
            return false;
        }
        if ((head.status >= 300 && head.status <= 399 && head.status != 304) || !head.location.empty())
            head.outcome = Outcome::Redirect;
        else if (head.status >= 200 && head.status <= 299)
            head.outcome = Outcome::Success;
        else
            head.outcome = Outcome::Failure;
        return true;
    }

    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return true;
    const std::string name = lower(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-length") {
        // libcurl frames by the last of several lengths; when they differ the
        // body's end is anyone's guess, so the response is refused.
        if (head.contentLength && *head.contentLength != value) {
            problem = "The server sent two different lengths for one body";
            return false;
        }
        head.contentLength = std::string(value);
    } else if (name == "location") {
        head.location = std::string(value);
    } else if (name == "set-cookie" || name == "set-cookie2") {
        head.setCookies.emplace_back(std::string(value), name == "set-cookie2");
    }
    return true;
}

} // namespace rates::detail
