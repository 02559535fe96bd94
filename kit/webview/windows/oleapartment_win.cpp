#include "kit/webview/windows/oleapartment_win.h"

#include "kit/webview/windows/olefailure_win.h"

#include <ole2.h>

#include <cassert>
#include <stdexcept>

namespace quorvel {

OleApartment::OleApartment()
    : m_thread(GetCurrentThreadId())
{
    const HRESULT result = OleInitialize(nullptr);
    if (FAILED(result))
        throw std::runtime_error(oleFailureText(result, {}));
}

OleApartment::~OleApartment()
{
    // Uninitializing from another thread would end that thread's apartment.
    assert(GetCurrentThreadId() == m_thread);
    OleUninitialize();
}

} // namespace quorvel
