#include "kit/webview/windows/browserevents_win.h"

#include "kit/webview/windows/olefailure_win.h"
#include "kit/webview/windows/olevalue_win.h"

#include <exdisp.h>
#include <exdispid.h>

namespace quorvel {

namespace {

// An event's argument as a value of type type, whatever form the control
// passed it in (by reference included).
bool argument(const DISPPARAMS *params, UINT fromLast, VARTYPE type, Variant &out)
{
    if (!params || !params->rgvarg || fromLast >= params->cArgs)
        return false;
    // The arguments come last one first.
    VARIANT *arg = &params->rgvarg[fromLast];
    return SUCCEEDED(VariantChangeType(out.get(), arg, 0, type));
}

} // namespace

HRESULT BrowserEventSink::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
        *object = static_cast<IDispatch *>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT BrowserEventSink::GetTypeInfoCount(UINT *count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT BrowserEventSink::GetTypeInfo(UINT, LCID, ITypeInfo **info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT BrowserEventSink::GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *)
{
    return E_NOTIMPL;
}

HRESULT BrowserEventSink::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS *params, VARIANT *result,
                                 EXCEPINFO *, UINT *)
{
    if (result)
        VariantInit(result);
    // A receiver that goes while it handles an event must not take the sink
    // with it.
    ComPtr<BrowserEventSink> keep(this);
    if (!m_events)
        return S_OK;
    switch (member) {
    case DISPID_COMMANDSTATECHANGE: {
        // (Command, Enable)
        Variant command, enable;
        if (argument(params, 1, VT_I4, command) && argument(params, 0, VT_BOOL, enable))
            m_events->commandStateChanged(V_I4(command.get()), V_BOOL(enable.get()) != VARIANT_FALSE);
        break;
    }
    case DISPID_DOCUMENTCOMPLETE:
        // Every document, frames too: the receiver reads the address of the
        // page as a whole.
        m_events->documentCompleted();
        break;
    default:
        break;
    }
    return S_OK;
}

EventConnection::EventConnection(IUnknown *source, REFIID events, IUnknown *sink)
{
    ComPtr<IConnectionPointContainer> container;
    HRESULT result = source->QueryInterface(IID_IConnectionPointContainer, container.putVoid());
    if (SUCCEEDED(result))
        result = container->FindConnectionPoint(events, m_point.put());
    if (SUCCEEDED(result))
        result = m_point->Advise(sink, &m_cookie);
    if (FAILED(result)) {
        m_point.reset();
        throwIfFailed(result, nullptr, IID_NULL);
    }
}

EventConnection::~EventConnection()
{
    if (m_point)
        m_point->Unadvise(m_cookie);
}

} // namespace quorvel
