#include "kit/webview/helper/embeddedwindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>

namespace quorvel {

EmbeddedWindow::EmbeddedWindow(QWidget *area, EntryHandler enter)
    : m_area(area)
    , m_enter(std::move(enter))
    , m_keyboard(area)
{
    // The keyboard sits in the other process's window once it went there;
    // the toolkit does not take it back when one of our own controls takes
    // the focus, so that is done here.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (m_area && old && old == m_container && now && now->window() == m_area->window())
            m_keyboard.takeBack();
    });
    m_area->installEventFilter(this);
}

EmbeddedWindow::~EmbeddedWindow()
{
    if (m_area)
        m_area->removeEventFilter(this);
    detach(true);
}

void EmbeddedWindow::setWindow(WId id)
{
    detach(id != m_windowId);
    m_windowId = id;
    if (m_area && m_area->isVisible())
        attach();
}

void EmbeddedWindow::windowGone()
{
    detach(true);
    m_windowId = 0;
}

void EmbeddedWindow::focusTaken()
{
    if (m_container && !m_container->hasFocus())
        m_container->setFocus(Qt::MouseFocusReason);
}

void EmbeddedWindow::keyboardPassedOn(bool forward)
{
    // Unless the user put the keyboard elsewhere meanwhile, it goes on as the
    // Tab that left the window would have moved it had it been pressed here.
    if (!m_container || !m_container->hasFocus())
        return;
    QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                  forward ? Qt::NoModifier : Qt::ShiftModifier);
    QCoreApplication::sendEvent(m_container, &tab);
}

bool EmbeddedWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_container && event->type() == QEvent::FocusIn)
        keyboardIn(static_cast<QFocusEvent *>(event)->reason());
    if (watched == m_area && m_windowId != 0) {
        if (event->type() == QEvent::Hide && m_container)
            detach(false);
        else if (event->type() == QEvent::Show)
            // Once the show is through: our native window may be new.
            QMetaObject::invokeMethod(
                this, [this] { if (m_area && m_area->isVisible()) attach(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void EmbeddedWindow::attach()
{
    if (m_container || m_windowId == 0 || !m_area)
        return;
    // One object for the window for as long as we show it, however often it
    // is embedded and detached.
    if (!m_foreign)
        m_foreign = QWindow::fromWinId(m_windowId);
    m_container = QWidget::createWindowContainer(m_foreign, m_area);
    m_container->setFocusPolicy(Qt::StrongFocus);
    m_container->installEventFilter(this);
    if (QLayout *layout = m_area->layout())
        layout->addWidget(m_container);
    m_area->setFocusProxy(m_container);
    m_container->show();
}

// Our focus came to the window; the window system's keyboard follows it
// there, which the toolkit does not do for another process's window.
void EmbeddedWindow::keyboardIn(Qt::FocusReason reason)
{
    // A click in the window took the keyboard already, in the other process.
    if (reason == Qt::MouseFocusReason || !m_foreign)
        return;
    m_keyboard.giveTo(m_windowId);
    if (m_enter && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
        m_enter(reason == Qt::TabFocusReason ? Entry::First : Entry::Last);
}

// Detaches the window. While it lives it is reparented to the root window,
// hidden, and kept for the next show: a window embedded in ours is destroyed
// with ours, and the toolkit destroys ours at every close of the window
// holding it. Our object for a window that is gone, or no longer ours to show, goes;
// the native window itself is not ours to destroy.
void EmbeddedWindow::detach(bool windowGone)
{
    if (m_area)
        m_area->setFocusProxy(nullptr);
    if (m_foreign && !windowGone) {
        m_foreign->hide();
        m_foreign->setParent(nullptr);
    }
    delete m_container.data();
    if (windowGone)
        delete m_foreign.data();
}

} // namespace quorvel
