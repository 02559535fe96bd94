// The reference point of the start-up benchmark: a bare Qt Widgets window of
// the converter window's size that quits once it has been painted.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

namespace {

class Window : public QMainWindow
{
protected:
    bool event(QEvent *event) override
    {
        const bool handled = QMainWindow::event(event);
        if (event->type() == QEvent::UpdateRequest)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return handled;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("Quorvel"));
    window.setCentralWidget(new QLabel(QStringLiteral("1 EUR = 1,0865 USD")));
    window.setGeometry(149, 84, 243, 263);
    window.show();
    return QApplication::exec();
}
