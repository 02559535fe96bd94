#include "kit/webview/addressrules.h"

#include <stdexcept>

namespace quorvel::webview {

QString reportedAddress(const QString &address)
{
    QString shown = address.left(maxReportedAddress);
    // Not half a character.
    if (shown.size() < address.size() && !shown.isEmpty() && shown.back().isHighSurrogate())
        shown.chop(1);
    return shown;
}

QUrl pageAddress(const QString &text)
{
    if (text.isEmpty())
        return {};
    QUrl url(text);
    if (url.isRelative())
        url = QUrl::fromUserInput(text);
    if (!url.isValid()) {
        // The address box's text is the user's own: say which text it was.
        const QString reason = url.errorString();
        throw std::runtime_error(
            (reason.isEmpty() ? QStringLiteral("Not a web address: \"%1\"").arg(text) : reason).toStdString());
    }
    return url;
}

} // namespace quorvel::webview
