/*
 * Hosts the system's web browser control as a child of a given window. Construction creates the
 * control, connects its events and activates it in place; one teardown routine serves both a
 * failed construction and the destructor. Afterwards the frame and site objects stand for the host
 * side, while m_window is the control's own window, against which focus and key messages are
 * tested. Failures of navigation commands become exceptions through check(), whereas focus,
 * resizing and teardown ignore the results they get.
 */
#include "kit/webview/windows/browsercontrol_win.h"

#include "kit/webview/windows/olefailure_win.h"
#include "kit/webview/windows/olevalue_win.h"

#include <exdispid.h>

#include <stdexcept>

namespace quorvel {

namespace {

// IWebBrowser2's LocationURL property, by its published dispatch identifier.
constexpr DISPID kLocationUrl = 211;

} // namespace

BrowserControl::BrowserControl(HWND host, BrowserEvents *events)
{
    try {
        m_frame = BrowserFrame::make(host);
        m_site = BrowserSite::make(host, m_frame);
        // Until m_browser is filled there is no interface to name as the source of an error, so
        // these two steps pass null and IID_NULL instead of using check().
        throwIfFailed(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                       m_object.putVoid()),
                      nullptr, IID_NULL);
        throwIfFailed(m_object.as(m_browser), nullptr, IID_NULL);
        // Events from the first moment on: the control reports its first
        // command states while it is being shown.
        m_sink = BrowserEventSink::make(events);
        m_connection = std::make_unique<EventConnection>(m_object.get(), DIID_DWebBrowserEvents2,
                                                         static_cast<IDispatch *>(m_sink.get()));
        check(m_object->SetClientSite(m_site.get()));
        RECT bounds = m_site->bounds();
        check(m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_site.get(), 0, host, &bounds));
        check(m_object.as(m_inPlace));
        check(m_inPlace->GetWindow(&m_window));
        // Later calls move, focus and compare against m_window, so activation counts as failed
        // unless it produced a direct child of host.
        if (!m_window || GetParent(m_window) != host)
            throw std::runtime_error(oleFailureText(E_UNEXPECTED, {}));
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the partial state
        // is released here.
        teardown();
        throw;
    }
}

BrowserControl::~BrowserControl()
{
    teardown();
}

// Undoes what the constructor did, as far as it got, in the reverse order.
void BrowserControl::teardown() noexcept
{
    if (m_sink)
        m_sink->detach();
    m_connection.reset();
    if (m_inPlace)
        m_inPlace->InPlaceDeactivate();
    if (m_object) {
        m_object->Close(OLECLOSE_NOSAVE);
        m_object->SetClientSite(nullptr);
    }
    if (m_frame)
        m_frame->clear();
    m_browser.reset();
    m_inPlace.reset();
    m_object.reset();
    m_window = nullptr;
}

void BrowserControl::check(HRESULT result) const
{
    throwIfFailed(result, m_browser.get(), IID_IWebBrowser2);
}

void BrowserControl::setHost(HWND host)
{
    m_frame->setHost(host);
    m_site->setHost(host);
    SetParent(m_window, host);
}

void BrowserControl::setBounds(const RECT &bounds)
{
    m_site->setBounds(bounds);
    m_inPlace->SetObjectRects(&bounds, &bounds);
}

void BrowserControl::focus()
{
    RECT bounds = m_site->bounds();
    m_object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, m_site.get(), 0, m_site->host(), &bounds);
    // The verb's result is not looked at; where the focus ended up decides. Focus already on a
    // window inside the control is left there.
    const HWND focused = GetFocus();
    if (focused != m_window && !IsChild(m_window, focused))
        SetFocus(m_window);
}

bool BrowserControl::translateKey(MSG *message)
{
    if (!message || message->message < WM_KEYFIRST || message->message > WM_KEYLAST)
        return false;
    if (message->hwnd != m_window && !IsChild(m_window, message->hwnd))
        return false;
    IOleInPlaceActiveObject *active = m_frame->activeObject();
    // Only S_OK means the key was used up. On any other result, or with no active object, the
    // caller still has to handle the message.
    return active && active->TranslateAccelerator(message) == S_OK;
}

void BrowserControl::navigate(const std::wstring &address)
{
    // The address, and the four optional arguments left out.
    Variant url, flags, target, post, headers;
    Variant::setString(url.get(), Bstr(address));
    for (Variant *omitted : {&flags, &target, &post, &headers})
        Variant::setOmitted(omitted->get());
    // Clears the thread's error object right before the call, so that a description left by
    // earlier work is not taken for this call's failure.
    SetErrorInfo(0, nullptr);
    check(m_browser->Navigate2(url.get(), flags.get(), target.get(), post.get(), headers.get()));
}

void BrowserControl::goBack()
{
    SetErrorInfo(0, nullptr);
    check(m_browser->GoBack());
}

void BrowserControl::goForward()
{
    SetErrorInfo(0, nullptr);
    check(m_browser->GoForward());
}

void BrowserControl::stop()
{
    SetErrorInfo(0, nullptr);
    check(m_browser->Stop());
}

void BrowserControl::refresh()
{
    SetErrorInfo(0, nullptr);
    check(m_browser->Refresh());
}

std::wstring BrowserControl::locationUrl() const
{
    // Read as the automation property: a failure comes with the control's
    // own account of it.
    DISPPARAMS none{};
    Variant result;
    ExcepInfo exception;
    HRESULT status = m_browser->Invoke(kLocationUrl, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                       &none, result.get(), exception.get(), nullptr);
    if (status == DISP_E_EXCEPTION) {
        exception.complete();
        // A zero code leaves status at DISP_E_EXCEPTION, so the thrown text still rests on a
        // failure code.
        if (exception.code())
            status = exception.code();
        throw std::runtime_error(oleFailureText(status, exception.description()));
    }
    check(status);
    if (V_VT(result.get()) == VT_EMPTY || V_VT(result.get()) == VT_NULL)
        return {};
    Variant text;
    check(VariantChangeType(text.get(), result.get(), 0, VT_BSTR));
    const BSTR s = V_BSTR(text.get());
    // A null BSTR is a valid empty string; taking the length from SysStringLen keeps embedded null
    // characters.
    return s ? std::wstring(s, SysStringLen(s)) : std::wstring();
}

} // namespace quorvel
