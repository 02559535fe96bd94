#include "kit/messagebox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace quorvel {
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
    QMessageBox box(request.icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    request.caption, request.text, QMessageBox::Ok);
    // The texts carry file names and rates from the network: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = box.frameGeometry();
        r.moveCenter(screen->geometry().center());
        box.move(r.topLeft());
    }
    box.exec();
}

} // namespace quorvel
