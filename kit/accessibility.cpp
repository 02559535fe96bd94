#include "kit/accessibility.h"

#include "kit/editaccessible.h"

#include <QAccessible>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QKeyEvent>
#include <QTimer>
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
// How long an announced description stays before it is taken back.
constexpr int kAnnouncedFor = 1500; // ms
#endif

// With a screen reader on, Qt hands each key to it first and then sends the
// key again, and Qt has the shortcuts look at a key sent again once more. A
// list that drops down takes a row on the Return of its shortcut look: it
// would take the row twice, the second time after it has closed, and have
// the choice run and be said twice. A list that is no longer shown takes no
// keys.
//
// Qt tells a list's rows as shown while any of them lies inside the list's
// area on the screen, and a closed list keeps the area it had open (or, never
// opened, one of 640 by 480 at the screen's corner): a screen reader finds
// 34 rows shown where nothing is. The closed list's rows are given no area,
// and the list its area back as it opens.
class ClosedLists final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            if (auto *combo = qobject_cast<QComboBox *>(watched)) {
                if (event->type() == QEvent::Show && !combo->view()->isVisible())
                    combo->view()->setGeometry(0, 0, 0, 0);
            } else if (auto *popup = qobject_cast<QWidget *>(watched);
                       popup && popup->isWindow() && qobject_cast<QComboBox *>(popup->parentWidget())) {
                QAbstractItemView *view = static_cast<QComboBox *>(popup->parentWidget())->view();
                if (view->window() == popup) {
                    if (event->type() == QEvent::Hide) {
                        view->setGeometry(0, 0, 0, 0);
                    } else if (QLayout *layout = popup->layout()) {
                        layout->invalidate();
                        layout->activate();
                    }
                }
            }
            return false;
        }
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        const auto *view = qobject_cast<QAbstractItemView *>(watched);
        if (!view || view->isVisible() || !(view->window()->windowType() == Qt::Popup))
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    }
};

} // namespace

void installWindowAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&windowInterface);
    installEditBoxAccessibility();
    qApp->installEventFilter(new ClosedLists(qApp));
}

void announceThrough(QWidget *control, const QString &text)
{
#ifdef Q_OS_LINUX
    // Only on the bus: setting the description would have Qt announce it
    // too, as a reference the reader speaks again, and keep it, so that the
    // reader says the old text at every later visit. Readers keep a copy of
    // what an announcement says, which the second one puts right.
    if (QAccessible::isActive()) {
        sendDescriptionChange(control, text);
        sendDescriptionChange(control, control->accessibleDescription());
    }
#else
    // The reader reads the description when the change reaches it: taken
    // back a while later, unless a newer announcement stands there by then.
    control->setAccessibleDescription(text);
    QTimer::singleShot(kAnnouncedFor, control, [control, text] {
        if (control->accessibleDescription() == text)
            control->setAccessibleDescription(QString());
    });
#endif
}

} // namespace quorvel
