#include "kit/webview/windows/browsersite_win.h"

namespace quorvel {

HRESULT BrowserFrame::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IOleWindow || iid == IID_IOleInPlaceUIWindow ||
        iid == IID_IOleInPlaceFrame) {
        *object = static_cast<IOleInPlaceFrame *>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT BrowserFrame::GetWindow(HWND *window)
{
    if (!window)
        return E_POINTER;
    *window = GetAncestor(m_host, GA_ROOT);
    return *window ? S_OK : E_FAIL;
}

HRESULT BrowserFrame::SetActiveObject(IOleInPlaceActiveObject *active, LPCOLESTR)
{
    m_active = ComPtr<IOleInPlaceActiveObject>(active);
    return S_OK;
}

BrowserSite::BrowserSite(HWND host, ComPtr<BrowserFrame> frame)
    : m_host(host)
    , m_frame(std::move(frame))
{
    GetClientRect(m_host, &m_bounds);
}

HRESULT BrowserSite::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
        *object = static_cast<IOleClientSite *>(this);
    } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
        *object = static_cast<IOleInPlaceSite *>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT BrowserSite::GetMoniker(DWORD, DWORD, IMoniker **moniker)
{
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT BrowserSite::GetContainer(IOleContainer **container)
{
    if (container)
        *container = nullptr;
    return E_NOINTERFACE;
}

HRESULT BrowserSite::GetWindow(HWND *window)
{
    if (!window)
        return E_POINTER;
    *window = m_host;
    return S_OK;
}

HRESULT BrowserSite::GetWindowContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **document, LPRECT position,
                                      LPRECT clip, LPOLEINPLACEFRAMEINFO info)
{
    if (!frame || !document || !position || !clip || !info)
        return E_POINTER;
    *frame = m_frame.get();
    (*frame)->AddRef();
    *document = nullptr;
    *position = m_bounds;
    *clip = m_bounds;
    info->fMDIApp = FALSE;
    info->hwndFrame = GetAncestor(m_host, GA_ROOT);
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

} // namespace quorvel
