#pragma once

// The rules for the addresses the page views are given and report, the same
// in every engine: the helper, the in-process module and the loader.

#include <QString>
#include <QUrl>

namespace quorvel::webview {

// The longest address the helper reports, in UTF-16 units; a longer one is
// cut there.
inline constexpr qsizetype maxReportedAddress = 32 * 1024;
QString reportedAddress(const QString &address);

// The address a navigation goes to. A bare host name is a web address, as a
// browser's own address box takes it; an empty text stays empty. Throws
// std::runtime_error with the reason for an address that cannot be one.
QUrl pageAddress(const QString &text);

} // namespace quorvel::webview
