#include "kit/progresswindow.h"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {
// The bar counts in whole percents of the whole, which any length fits, and
// which is what a screen reader says of it.
constexpr int barSteps = 100;

// The bar to assistive technology: a progress bar that tells how far the
// transfer has come in its description, in whole percents, and offers
// nothing to do. Qt's own gives it a value, which the bridge to assistive
// technology offers to raise and lower, as if the user could move it.
class TransferBarAccessible final : public QAccessibleWidget
{
public:
    explicit TransferBarAccessible(QProgressBar *bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const auto *bar = static_cast<const QProgressBar *>(widget());
        if (t == QAccessible::Description && bar->maximum() > bar->minimum())
            return QStringLiteral("%1%").arg(bar->value() - bar->minimum());
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {}; }
};

QAccessibleInterface *transferBarInterface(const QString &className, QObject *object)
{
    auto *bar = qobject_cast<QProgressBar *>(object);
    if (!bar || className != QLatin1String("QProgressBar") || !qobject_cast<ProgressWindow *>(bar->window()))
        return nullptr;
    return new TransferBarAccessible(bar);
}
} // namespace

ProgressWindow::ProgressWindow(const QString &caption, const QString &text, QWidget *parent)
    : QDialog(parent)
    , m_text(new QLabel(this))
    , m_bytes(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    static const bool barInterfaceInstalled = [] {
        QAccessible::installFactory(&transferBarInterface);
        return true;
    }();
    Q_UNUSED(barInterfaceInstalled);
    setWindowTitle(caption);
    // A dialog asks for a context-help button where the platform has one.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(text);
    m_text->setAccessibleName(text);
    m_bytes->setTextFormat(Qt::PlainText);
    m_bar->setTextVisible(false);
    m_bar->setAccessibleName(QStringLiteral("Progress"));
    m_cancel->setAccessibleName(QStringLiteral("Cancel"));
    // Return and Enter press it while it has the focus, as they press any
    // focused button of the program.
    m_cancel->setAutoDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &ProgressWindow::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_bytes);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
    // Never smaller than what the texts need, whatever the font.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    setBytes(0, -1);
    m_cancel->setFocus();
}

void ProgressWindow::setBytes(quint64 received, qint64 total)
{
    const QLocale locale;
    QString text;
    if (total >= 0) {
        text = QStringLiteral("%1 of %2 bytes received")
                   .arg(locale.toString(received), locale.toString(static_cast<quint64>(total)));
        const quint64 whole = static_cast<quint64>(total);
        const quint64 part = std::min(received, whole);
        m_bar->setRange(0, barSteps);
        m_bar->setValue(whole == 0 ? barSteps : static_cast<int>(part * barSteps / whole));
    } else {
        text = QStringLiteral("%1 bytes received").arg(locale.toString(received));
        m_bar->setRange(0, 0); // busy
    }
    if (m_bytes->text() != text) {
        m_bytes->setText(text);
        m_bytes->setAccessibleName(text);
    }
}

void ProgressWindow::showCentred()
{
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    show();
    raise();
    activateWindow();
    m_cancel->setFocus();
}

void ProgressWindow::reject()
{
    if (!m_cancelled) {
        m_cancelled = true;
        Q_EMIT cancelRequested();
    }
    QDialog::reject();
}

} // namespace quorvel
