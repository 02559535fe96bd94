#include "kit/messagebox.h"

#include "kit/focusmark.h"
#include "kit/formgeometry.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QAbstractButton>
#include <QScreen>

namespace quorvel {

namespace {

// The box to assistive technology: an alert, modal while it runs, named by
// its caption and saying its text. Qt's own tells no modal state, so a
// screen reader cannot tell the user that nothing else answers meanwhile.
class BoxAccessible final : public QAccessibleWidget
{
public:
    explicit BoxAccessible(QMessageBox *box)
        : QAccessibleWidget(box, QAccessible::AlertMessage)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const auto *box = static_cast<const QMessageBox *>(widget());
        switch (t) {
        case QAccessible::Name:
            return box->windowTitle();
        case QAccessible::Value:
            return box->text();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = widget()->isModal();
        return s;
    }
};

QAccessibleInterface *boxInterface(const QString &className, QObject *object)
{
    auto *box = qobject_cast<QMessageBox *>(object);
    if (!box || className != QLatin1String("QMessageBox"))
        return nullptr;
    return new BoxAccessible(box);
}

// Centres the box on the screen by its outer frame: first by the frame that
// the window system gave the program's active window, the best guess before
// the box is framed, then once more by its own frame when the window system
// has told it, which no event announces.
class CentreByFrame final : public QObject
{
public:
    CentreByFrame(QWidget *box, const QMargins &guess)
        : QObject(box)
        , m_box(box)
        , m_guess(guess)
    {
        box->installEventFilter(this);
        m_poll.setInterval(kPollInterval);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (hasKnownFrame(m_box)) {
                m_poll.stop();
                if (m_box->windowHandle()->frameMargins() != m_guess)
                    centre(m_box->windowHandle()->frameMargins());
            } else if (++m_polls >= kPolls) {
                m_poll.stop();
            }
        });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            centre(m_guess);
            m_polls = 0;
            m_poll.start();
        }
        return false;
    }

private:
    static constexpr int kPollInterval = 20; // ms
    static constexpr int kPolls = 100;

    void centre(const QMargins &frame)
    {
        const QScreen *screen = m_box->screen() ? m_box->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        QRect outer(QPoint(), m_box->size().grownBy(frame));
        outer.moveCenter(screen->geometry().center());
        // Qt places a framed window by its frame (formgeometry.h), one whose
        // frame it does not know yet by its client area.
        m_box->move(hasKnownFrame(m_box) ? outer.topLeft() : outer.topLeft() + QPoint(frame.left(), frame.top()));
    }

    QWidget *m_box;
    QMargins m_guess;
    QTimer m_poll;
    int m_polls = 0;
};

} // namespace

MessageBoxHook &messageBoxHook()
{
    static MessageBoxHook hook;
    return hook;
}

void showMessageBox(const BoxRequest &request)
{
    if (const MessageBoxHook &hook = messageBoxHook()) {
        hook(request);
        return;
    }
    static const bool installed = [] {
        QAccessible::installFactory(&boxInterface);
        return true;
    }();
    Q_UNUSED(installed);

    QMessageBox box(request.icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    request.caption, request.text, QMessageBox::Ok);
    // The texts carry file names and rates from the network: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    if (request.icon == BoxIcon::Error)
        if (auto *icon = box.findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label")))
            icon->setAccessibleName(QStringLiteral("Error"));
    if (auto *buttons = box.findChild<QDialogButtonBox *>()) {
        // Room for the whole focus mark round the button.
        buttons->setContentsMargins(kFocusMarkWidth, kFocusMarkWidth, kFocusMarkWidth, kFocusMarkWidth);
        // The button box takes the click through a connection of its own,
        // which a screen reader shows as the button controlling a nameless
        // object. The button ends the box itself instead.
        if (QAbstractButton *ok = box.button(QMessageBox::Ok)) {
            QObject::disconnect(ok, &QAbstractButton::clicked, buttons, nullptr);
            QObject::connect(ok, &QAbstractButton::clicked, ok, [&box] { box.done(QMessageBox::Ok); });
        }
    }
    box.adjustSize();
    QMargins guess;
    if (const QWidget *active = QApplication::activeWindow(); active && hasKnownFrame(active))
        guess = active->windowHandle()->frameMargins();
    new CentreByFrame(&box, guess);
    box.exec();
}

} // namespace quorvel
