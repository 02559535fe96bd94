#include "shell/browseurl.h"
#include "shell/registeredbrowser.h"

#include <utility>

namespace shell {

namespace {
BrowseHook &hookSlot()
{
    static BrowseHook hook;
    return hook;
}
} // namespace

void setBrowseHook(BrowseHook hook)
{
    hookSlot() = std::move(hook);
}

bool BrowseURL(const std::string &address)
{
    if (const BrowseHook &hook = hookSlot())
        return hook(address);
    return detail::openInRegisteredBrowser(address);
}

} // namespace shell
