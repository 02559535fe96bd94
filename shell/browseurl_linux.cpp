#include "shell/browseurl.h"

namespace shell {
bool BrowseURL(const std::string &)
{
    return false;
}
} // namespace shell
