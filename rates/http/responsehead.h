#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rates::detail {

// What the final head made of a request; Pending until it has ended.
enum class Outcome { Pending, Success, Redirect, Failure };

// What the head of one request's response has said so far.
struct ResponseHead {
    long status = 0;
    std::string location;
    std::vector<std::pair<std::string, bool>> setCookies; // value, is Set-Cookie2
    Outcome outcome = Outcome::Pending;
    std::size_t bytes = 0; // every head line of the request, informational responses' too
    std::optional<std::string> contentLength;
};

// Takes one head line as libcurl hands it over (line end included). Returns
// false, with the reason in problem, when the response is to be refused.
bool readHeaderLine(ResponseHead &head, std::string_view line, std::string &problem);

} // namespace rates::detail
