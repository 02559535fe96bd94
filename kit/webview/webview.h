#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace quorvel {

// ---------------------------------------------------------------------------
// The seam between the window and the web engine. On Windows the engine is
// the system's web browser control, hosted in this process
// (systemwebview_win.h). Elsewhere it lives in a helper process so that the
// program does not pay for it at every start; where the window system cannot
// take the helper's window in (Wayland), in a module that this process loads
// at the first need instead (localwebview.h).

// The commands of the control's command-state event, by their published
// values; any other value names no button.
inline constexpr int CSC_NAVIGATEFORWARD = 1;
inline constexpr int CSC_NAVIGATEBACK = 2;

// What a page view reports back to the control that holds it.
class WebViewEvents
{
public:
    // command: CSC_NAVIGATEFORWARD or CSC_NAVIGATEBACK; enable: whether it is possible now
    virtual void commandStateChanged(int command, bool enable) = 0;
    // a document has finished loading
    virtual void documentCompleted() = 0;

protected:
    ~WebViewEvents() = default;
};

// One page view. Failures are thrown as std::runtime_error with UTF-8 text,
// the engine's own description of the failure.
class WebViewEngine
{
public:
    virtual ~WebViewEngine() = default;
    virtual QWidget *widget() = 0;
    virtual void navigate(const QString &address) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void stop() = 0;
    virtual void reload() = 0;
    virtual QString locationUrl() const = 0;
    // The view is needed again (its window is shown): an engine that went
    // away comes back.
    virtual void wake() {}
};

class WebViewFactory
{
public:
    virtual ~WebViewFactory() = default;
    // Builds a view as a child of parent; events outlives the view.
    virtual std::unique_ptr<WebViewEngine> createView(QWidget *parent, WebViewEvents *events) = 0;
};

// ---------------------------------------------------------------------------

// The embedded browser control. It starts empty; the engine is loaded when
// the control is first shown or first asked to navigate.
class TWebBrowser : public QWidget, private WebViewEvents
{
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget *parent = nullptr);
    ~TWebBrowser() override;

    void Navigate(const QString &URL);
    void GoBack();
    void GoForward();
    void Stop();
    void Refresh();
    // The address of the page shown; empty before any page.
    QString LocationURL() const;

    bool engineLoaded() const { return m_engine != nullptr; }
    // Loads the engine now if it is not loaded yet, and brings it back if it
    // went away. The window holding the control calls this whenever it is
    // shown, before it shows.
    void loadEngine();

Q_SIGNALS:
    // Command is CSC_NAVIGATEFORWARD or CSC_NAVIGATEBACK, or another value
    // that names no button.
    void CommandStateChange(int Command, bool Enable);
    void DocumentComplete();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void commandStateChanged(int command, bool enable) override;
    void documentCompleted() override;
    WebViewEngine &engine();

    std::unique_ptr<WebViewEngine> m_engine;
};

// While it points at a factory, views are made by that factory instead of the
// helper's; for tests that must not start a real engine. nullptr, as the
// program ships: the helper's, or the in-process module's where the helper's
// window cannot be embedded.
WebViewFactory *&webViewFactoryOverride();

} // namespace quorvel
