#include "shell/browseurl.h"
#include "shell/registeredbrowser.h"

namespace shell {

BrowseHook &browseHook()
{
    static BrowseHook hook;
    return hook;
}

bool BrowseURL(const std::string &address)
{
    if (const BrowseHook &hook = browseHook())
        return hook(address);
    return detail::openInRegisteredBrowser(address);
}

} // namespace shell
