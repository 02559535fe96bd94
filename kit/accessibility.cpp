#include "kit/accessibility.h"

#include "kit/editaccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#endif

namespace quorvel {

namespace {

QAccessibleInterface *windowInterface(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    // Only for the widget's own class, and only where a plain widget stands
    // under it: every other kind of window has an interface of Qt's that
    // knows its role.
    if (!widget || !widget->isWindow() || className != QLatin1String(widget->metaObject()->className()) ||
        widget->metaObject()->superClass() != &QWidget::staticMetaObject)
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

#ifdef Q_OS_LINUX
// Qt 6.4's bridge to AT-SPI sends a changed description as a reference to
// the object instead of the text, and a screen reader then has nothing to
// say. The change is sent once more, with the text, on the bridge's own
// connection to the accessibility bus and from the object's own path, as
// the bridge names them; where the bridge has no such connection (no screen
// reader, another platform) nothing is sent.
void sendDescriptionChange(QWidget *control, const QString &text)
{
    const QDBusConnection bus(QStringLiteral("a11y"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
    if (!bus.isConnected() || !iface)
        return;
    const QString path =
        QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(iface));
    QDBusMessage signal =
        QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("PropertyChange"));
    signal << QStringLiteral("accessible-description") << 0 << 0 << QVariant::fromValue(QDBusVariant(text))
           << QVariantMap(); // no further properties of the object sent along
    bus.send(signal);
}
#else
void sendDescriptionChange(QWidget *, const QString &) {}
#endif

} // namespace

void installWindowAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&windowInterface);
    QAccessible::installFactory(&editBoxInterface);
}

void announceThrough(QWidget *control, const QString &text)
{
    control->setAccessibleDescription(text);
    if (QAccessible::isActive())
        sendDescriptionChange(control, text);
}

} // namespace quorvel
