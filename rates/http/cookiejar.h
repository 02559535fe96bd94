#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rates::detail {

// Cookies live only for one download: what the responses of its redirect
// chain set goes back to the hosts and paths it was set for.
class CookieJar
{
public:
    // One Set-Cookie header's value (version2: Set-Cookie2's) from a response
    // to host (lower case) and path.
    void store(std::string_view header, bool version2, const std::string &host, const std::string &path);

    // The Cookie header's value for a request to host (lower case) and path;
    // empty when no cookie goes there.
    std::string headerFor(const std::string &host, const std::string &path, bool https) const;

private:
    struct Cookie {
        std::string name, value, domain, path;
        bool hostOnly = true;
        bool secure = false;
    };

    void storeOne(std::string_view text, bool version2, const std::string &host, const std::string &path);

    std::vector<Cookie> m_cookies;
};

} // namespace rates::detail
