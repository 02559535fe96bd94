#pragma once

// What the window tests set for their whole run: blank page views, no
// message boxes, no browser started, and nothing listening on the addresses
// (port 1), so the start-up download fails at once and the tests put the
// rates file in place themselves. Everything is put back when it ends.

#include "forms/addresses.h"
#include "kit/messagebox.h"
#include "kit/webview/webview.h"
#include "shell/browseurl.h"
#include "tests/support/blankwebview.h"
#include "tests/support/scopedoverride.h"

#include <QString>

#include <string>

namespace testsupport {

class QuietWindows
{
public:
    // bank: the bank's address as the test's download sees it.
    explicit QuietWindows(const QString &bank)
        : m_closedPorts{quorvel::addresses(),
                        quorvel::makeAddresses(bank, QStringLiteral("http://127.0.0.1:1/"),
                                               QStringLiteral("http://127.0.0.1:1/news/"))}
    {
    }

private:
    BlankWebViewFactory m_factory;
    ScopedOverride<quorvel::WebViewFactory *> m_blankViews{quorvel::webViewFactoryOverride(), &m_factory};
    ScopedOverride<quorvel::MessageBoxHook> m_noBoxes{quorvel::messageBoxHook(), [](const quorvel::BoxRequest &) {}};
    ScopedOverride<shell::BrowseHook> m_noBrowser{shell::browseHook(), [](const std::string &) { return true; }};
    ScopedOverride<quorvel::Addresses> m_closedPorts;
};

} // namespace testsupport
