#include "kit/errorreport.h"

#include "kit/messagebox.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace quorvel {

QString withClosingPeriod(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

static QString applicationTitle()
{
    const QString title = QCoreApplication::applicationName();
    return title.isEmpty() ? QStringLiteral("Quorvel") : title;
}

void reportError(const QString &message)
{
    showMessageBox({applicationTitle(), withClosingPeriod(message), BoxIcon::Error});
}

void reportException(const std::exception &error)
{
    reportError(QString::fromUtf8(error.what()));
}

void reportCurrentException()
{
    try {
        throw;
    } catch (const std::exception &e) {
        reportException(e);
    } catch (...) {
        reportError(QString());
    }
}

} // namespace quorvel
