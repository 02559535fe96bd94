/*
 * Clears the stored handle before closing it, so a repeated call does nothing.
 */
#include "base/uniquefd.h"

#include <windows.h>

namespace rates {

void UniqueHandle::close() noexcept
{
    if (m_handle)
        ::CloseHandle(std::exchange(m_handle, nullptr));
}

} // namespace rates
