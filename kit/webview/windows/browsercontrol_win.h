#pragma once

// The system's web browser control, hosted inside one of our native windows
// in this thread's apartment.

#include "kit/webview/windows/browserevents_win.h"
#include "kit/webview/windows/browsersite_win.h"
#include "kit/webview/windows/comptr_win.h"
#include "kit/webview/windows/oleapartment_win.h"

#include <exdisp.h>

#include <memory>
#include <string>

namespace quorvel {

class BrowserControl
{
public:
    // Creates the control in host, filling its client area, and connects
    // its events to events, which must outlive this object. Throws
    // std::runtime_error when the control cannot be made or shown.
    BrowserControl(HWND host, BrowserEvents *events);
    ~BrowserControl();
    BrowserControl(const BrowserControl &) = delete;
    BrowserControl &operator=(const BrowserControl &) = delete;

    // The control's own window, a child of the host.
    HWND window() const { return m_window; }
    // Moves the control's window, and the control's idea of its container,
    // into another host window.
    void setHost(HWND host);
    // Places the control in the host, in the host's client coordinates.
    void setBounds(const RECT &bounds);
    // Gives the control the keyboard.
    void focus();
    // Offers a key message to the control before it is dispatched, as a
    // control container must for the control's own keys (Tab between the
    // page's elements, shortcuts). True: the control used it, and it must
    // not be dispatched.
    bool translateKey(MSG *message);

    // Each of these throws std::runtime_error with the control's failure
    // text when the control reports a failure.
    void navigate(const std::wstring &address);
    void goBack();
    void goForward();
    void stop();
    void refresh();
    std::wstring locationUrl() const;

private:
    void teardown() noexcept;
    void check(HRESULT result) const;

    OleApartment m_ole;
    ComPtr<BrowserFrame> m_frame;
    ComPtr<BrowserSite> m_site;
    ComPtr<IOleObject> m_object;
    ComPtr<IOleInPlaceObject> m_inPlace;
    ComPtr<IWebBrowser2> m_browser;
    ComPtr<BrowserEventSink> m_sink;
    std::unique_ptr<EventConnection> m_connection;
    HWND m_window = nullptr;
};

} // namespace quorvel
