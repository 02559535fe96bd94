#pragma once

// The browser control's events as they come out of it: a sink for its
// published event interface, and the connection that plugs the sink in.

#include "kit/webview/windows/comobject_win.h"

#include <ocidl.h>
#include <oaidl.h>

namespace quorvel {

// What the sink passes on. Called on the control's thread, possibly from
// inside a call made into the control; must not throw.
class BrowserEvents
{
public:
    // command: the published CSC_ value; enable: whether it is possible now
    virtual void commandStateChanged(long command, bool enable) noexcept = 0;
    // a document, the page or a frame in it, has finished loading
    virtual void documentCompleted() noexcept = 0;

protected:
    ~BrowserEvents() = default;
};

// The control's events, dispatched through DWebBrowserEvents2.
class BrowserEventSink final : public IDispatch, public ComRefCount<BrowserEventSink>
{
public:
    // Nothing is passed on from now: the receiver is going. The control may
    // still hold the sink for a while.
    void detach() { m_events = nullptr; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }
    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *result,
                                     EXCEPINFO *, UINT *) override;

private:
    friend class ComRefCount<BrowserEventSink>;
    explicit BrowserEventSink(BrowserEvents *events)
        : m_events(events)
    {
    }
    ~BrowserEventSink() = default;

    BrowserEvents *m_events;
};

// The sink plugged into the source's connection point for one event
// interface, and unplugged when this goes.
class EventConnection
{
public:
    // Throws std::runtime_error when the source has no such events or
    // refuses the sink.
    EventConnection(IUnknown *source, REFIID events, IUnknown *sink);
    ~EventConnection();
    EventConnection(const EventConnection &) = delete;
    EventConnection &operator=(const EventConnection &) = delete;

private:
    ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};

} // namespace quorvel
