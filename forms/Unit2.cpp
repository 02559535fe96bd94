#include "forms/Unit2.h"

#include "forms/Unit1.h"
#include "forms/addresses.h"
#include "kit/application.h"
#include "kit/errorreport.h"
#include "kit/formgeometry.h"
#include "kit/randomdraw.h"
#include "kit/windowmanager.h"
#include "kit/system.h"
#include "ui_Unit2.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace quorvel {

TForm2 *Form2 = nullptr;
float newsdraw = 0.0f;
std::uint8_t startpending = 0;

std::uint32_t tickCount()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
}

bool waitIsOver(std::uint32_t start, std::uint32_t now, std::int32_t n)
{
    const std::uint32_t elapsed = now - start; // unsigned: modulo 2^32
    // Compared as whole numbers: a negative n is always exceeded.
    return static_cast<std::int64_t>(elapsed) > static_cast<std::int64_t>(n);
}

namespace {

const Qt::WindowFlags kToolBorder = toolWindowFlags();
constexpr Qt::WindowFlags kSingleBorder = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                                          Qt::WindowCloseButtonHint;

void setTop(QWidget *w, int top)
{
    w->move(w->x(), top);
}
void setLeft(QWidget *w, int left)
{
    w->move(left, w->y());
}
void setWidth(QWidget *w, int width)
{
    w->resize(width, w->height());
}
void setHeight(QWidget *w, int height)
{
    w->resize(w->width(), height);
}

QSize screenSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

// The start-up benchmark measures both kinds of start from one build: a
// whole number from 0 to 6 in QUORVEL_BENCH_NEWSDRAW stands for the draw.
// -1 (unset or anything else): draw. Read once; later windows reuse it.
int benchNewsDraw()
{
    static const int draw = [] {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue("QUORVEL_BENCH_NEWSDRAW", &ok);
        return ok && value >= 0 && value <= 6 ? value : -1;
    }();
    return draw;
}

} // namespace

TForm2::TForm2(QWidget *parent)
    : QWidget(parent, kToolBorder)
    , ui(new Ui::TForm2)
    , Timer1(nullptr)
{
    Form2 = this;
    ui->setupUi(this);
    setDesignedLook(this, QColor(165, 163, 177));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(13000);
    Timer1->setTimerType(Qt::PreciseTimer);

    // The designed places follow the text height; the layouts set later are
    // plain pixels.
    m_ratio = textHeightRatio(this);
    scaleChildren(this, m_ratio);
    placeOuter({253, 86});
    setFixedSize(scaled(439), scaled(415));

    connect(Timer1, &QTimer::timeout, this, [this] { runReported([this] { Timer1Timer(Timer1); }); });
    connect(ui->Button1, &QPushButton::clicked, this, [this] { runReported([this] { Button1Click(ui->Button1); }); });
    connect(ui->JvXPButton1, &QPushButton::clicked, this,
            [this] { runReported([this] { JvXPButton1Click(ui->JvXPButton1); }); });
    connect(ui->JvXPButton2, &QPushButton::clicked, this,
            [this] { runReported([this] { JvXPButton2Click(ui->JvXPButton2); }); });
    connect(ui->JvXPButton3, &QPushButton::clicked, this,
            [this] { runReported([this] { JvXPButton3Click(ui->JvXPButton3); }); });
    connect(ui->JvXPButton4, &QPushButton::clicked, this,
            [this] { runReported([this] { JvXPButton4Click(ui->JvXPButton4); }); });
    connect(ui->JvXPButton5, &QPushButton::clicked, this,
            [this] { runReported([this] { JvXPButton5Click(ui->JvXPButton5); }); });
    connect(ui->WebBrowser1, &TWebBrowser::CommandStateChange, this, [this](int Command, bool Enable) {
        runReported([&] { WebBrowser1CommandStateChange(Command, Enable); });
    });
    connect(ui->WebBrowser1, &TWebBrowser::DocumentComplete, this,
            [this] { runReported([this] { WebBrowser1DocumentComplete(); }); });

    runReported([this] { FormCreate(this); });
}

TForm2::~TForm2()
{
    delete ui;
}

// ---------------------------------------------------------------------------
// Behaviour

void TForm2::FormCreate(QObject *)
{
    Randomize();
    const int fixedDraw = benchNewsDraw();
    newsdraw = static_cast<float>(fixedDraw >= 0 ? fixedDraw : Random(7));
    if (newsdraw == 1.0f)
        creashow();
    startpending = 1;
}

void TForm2::creashow()
{
    show();
    raise();
    activateWindow();
    if (!Form1)
        return; // no main window to slide out from
    const QRect main = outerGeometry(Form1);
    placeOuter(main.topLeft());
    const int steps = main.width() / 3 + 1;
    for (int i = 0; i < steps; ++i) {
        // On from the place last asked for: handlers that run during the
        // pause may have placed the window anew, while the place read back
        // from the window system lags the moves still on their way.
        placeOuter(m_outerPos + QPoint(3, 0));
        pause(3);
    }
}

void TForm2::pause(std::int32_t n)
{
    const std::uint32_t start = tickCount();
    do {
        TApplication::ProcessMessages();
    } while (!waitIsOver(start, tickCount(), n));
}

void TForm2::FormActivate(QObject *)
{
    Timer1->stop();
    Timer1->start();
    if (!Timer1->isActive())
        throw std::runtime_error("Pas assez de timers disponibles");
    if (startpending == 1) {
        ui->WebBrowser1->Navigate(addresses().newsStart);
        ui->Edit1->setText(addresses().newsStart);
        startpending = 0;
    }
}

void TForm2::Timer1Timer(QObject *)
{
    magnus();
}

void TForm2::Button1Click(QObject *)
{
    magnus();
}

void TForm2::magnus()
{
    applyMagnifiedLayout();
    const QString text = ui->Edit1->text();
    if (text == addresses().newsStart) {
        ui->WebBrowser1->Navigate(addresses().newsMain);
        return;
    }
    if (text.isEmpty())
        ui->WebBrowser1->Navigate(addresses().newsMain);
}

void TForm2::FormCloseQuery(QObject *, bool &CanClose)
{
    Timer1->stop();
    startpending = 1;
    restoreCompactLayout();
    (void)CanClose; // the close is always granted
}

// ---------------------------------------------------------------------------
// Navigation bar and browser events

void TForm2::JvXPButton1Click(QObject *)
{
    ui->WebBrowser1->Navigate(ui->Edit1->text());
}

void TForm2::JvXPButton2Click(QObject *)
{
    ui->WebBrowser1->GoBack();
}

void TForm2::JvXPButton3Click(QObject *)
{
    ui->WebBrowser1->GoForward();
}

void TForm2::JvXPButton4Click(QObject *)
{
    ui->WebBrowser1->Stop();
}

void TForm2::JvXPButton5Click(QObject *)
{
    ui->WebBrowser1->Refresh();
}

void TForm2::WebBrowser1CommandStateChange(int Command, bool Enable)
{
    if (Command == CSC_NAVIGATEFORWARD)
        ui->JvXPButton3->setEnabled(Enable);
    else if (Command == CSC_NAVIGATEBACK)
        ui->JvXPButton2->setEnabled(Enable);
}

void TForm2::WebBrowser1DocumentComplete()
{
    ui->Edit1->setText(ui->WebBrowser1->LocationURL());
}

// ---------------------------------------------------------------------------
// Layouts

// "Go", "Back", "Forward", "Stop", "Reload" and the address box, in the order
// the layouts show and hide them.
std::array<QWidget *, 6> TForm2::navigationBar() const
{
    return {ui->JvXPButton1, ui->JvXPButton2, ui->JvXPButton3, ui->JvXPButton4, ui->JvXPButton5, ui->Edit1};
}

int TForm2::scaled(int designed) const
{
    return static_cast<int>(std::lround(designed * m_ratio));
}

// At another text height than the design's, the compact layout is the one
// the window was created in: its outer size grows as its designed client
// size did, and the browser keeps its scaled place, so that a window closed
// and shown again is as large as at its first show.
void TForm2::restoreCompactLayout()
{
    bool sizeWhenHidden = false;
    if (m_maximised) {
        m_maximised = false;
        setWindowState(windowState() & ~Qt::WindowMaximized);
        // The compositor holds a maximised window to the size it gave it
        // until it has answered the request to restore it, and ends a
        // program whose window takes another size before. The close hides
        // the window right after this: it takes its compact size then.
        sizeWhenHidden = isVisible();
    }
    setBorder(ToolBorder);
    if (sizeWhenHidden)
        m_compactSizePending = true;
    else
        restoreCompactFrame();
    QWidget *browser = ui->WebBrowser1;
    setTop(browser, scaled(24));
    setLeft(browser, scaled(8));
    setWidth(browser, scaled(425));
    setHeight(browser, scaled(385));
    for (QWidget *control : navigationBar())
        control->hide();
}

void TForm2::restoreCompactFrame()
{
    m_compactSizePending = false;
    setOuterWindowHeight(439 + scaled(415) - 415);
    setOuterWindowWidth(447 + scaled(439) - 439);
    placeOuter({m_outerPos.x(), 85});
    placeOuter({252, 85});
}

void TForm2::applyMagnifiedLayout()
{
    if (windowsPlaceThemselves()) {
        const QSize screen = screenSize();
        setOuterWindowHeight(screen.height());
        setOuterWindowWidth(screen.width());
        placeOuter({m_outerPos.x(), 0});
        placeOuter({0, 0});
        setBorder(SingleBorder);
    } else {
        // The compositor places the windows: a window of the screen's size
        // stays where it was put, partly off the screen. Maximised, it
        // fills the screen with its whole frame on it, at the size the
        // compositor gives, which the page view is fitted to when it comes.
        setBorder(SingleBorder);
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_maximised = true;
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    fitMagnifiedBrowser();
    for (QWidget *control : navigationBar())
        control->show();
}

void TForm2::fitMagnifiedBrowser()
{
    // The browser starts 6 pixels below the navigation bar, at 35 as the
    // bar is designed; below the bar's enlarged buttons where the text is
    // larger, and shorter by as much.
    int barBottom = 0;
    for (const QWidget *control : navigationBar())
        barBottom = std::max(barBottom, control->geometry().bottom() + 1);
    const int lower = std::max(0, barBottom - 29);
    QWidget *browser = ui->WebBrowser1;
    setTop(browser, 35 + lower);
    setLeft(browser, 5);
    const QRect outer = outerGeometry(this);
    setWidth(browser, outer.width() - 20);
    setHeight(browser, outer.height() - 70 - lower);
}

void TForm2::setBorder(Border border)
{
    if (border == m_border)
        return;
    m_border = border;
    const Qt::WindowFlags flags = border == ToolBorder ? kToolBorder : kSingleBorder;
    if (QWindow *native = windowHandle()) {
        // QWidget::setWindowFlags would replace the native window and leave
        // the widget hidden and no longer active, to be shown again with a
        // flicker. The window system can restyle the window in place: the
        // window keeps its place, its visibility and its activation.
        overrideWindowFlags(flags);
        native->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

// The frame around the window. The window system only tells it while the
// window is on screen and framed, so the last one seen for each border is
// kept for the times it is not.
QMargins TForm2::frameMargins()
{
    if (frameKnownWhileHidden()) {
        if (const QWindow *native = windowHandle(); native && native->handle()) {
            m_frameMargins[m_border] = outerFrameMargins(this);
            return m_frameMargins[m_border];
        }
    }
    if (isVisible()) {
        if (const QWindow *native = windowHandle()) {
            const QMargins margins = native->frameMargins();
            if (!margins.isNull())
                m_frameMargins[m_border] = margins;
        }
    }
    return m_frameMargins[m_border];
}

QSize TForm2::frameExtra()
{
    const QMargins m = frameMargins();
    return {m.left() + m.right(), m.top() + m.bottom()};
}

// Places the outer frame's top left corner. The client area is placed, from
// the frame known for the border: the window system's idea of where the frame
// is trails the moves asked for, and Qt's own conversion from frame to client
// place uses a frame that may not be known yet.
void TForm2::placeOuter(QPoint outer)
{
    m_outerPos = outer;
    const QMargins m = frameMargins();
    m_placedWithoutFrame = isVisible() && m.isNull();
    setGeometry(QRect(outer + QPoint(m.left(), m.top()), size()));
}

// The user cannot drag the frame to another size: every size the window takes
// is made its only size.
void TForm2::setOuterWindowWidth(int width)
{
    setFixedWidth(std::max(0, width - frameExtra().width()));
}

void TForm2::setOuterWindowHeight(int height)
{
    setFixedHeight(std::max(0, height - frameExtra().height()));
}

// ---------------------------------------------------------------------------
// Events

void TForm2::setVisible(bool visible)
{
    // Every show is a need of the page view: the first one starts it, a
    // later one brings it back if it went away.
    if (visible)
        runReported([this] { ui->WebBrowser1->loadEngine(); });
    if (visible && !isVisible() && m_frameMargins[m_border].isNull()) {
        // Not mapped yet: where the window manager says beforehand what
        // frame it will draw, the window maps at once with its frame where
        // it was placed.
        if (const std::optional<QMargins> frame = announcedFrame(this)) {
            m_frameMargins[m_border] = *frame;
            placeOuter(m_outerPos);
        }
    }
    QWidget::setVisible(visible);
}

bool TForm2::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate) {
        runReported([this] { FormActivate(this); });
    } else if (m_maximised && event->type() == QEvent::Resize) {
        fitMagnifiedBrowser();
    } else if (m_compactSizePending && event->type() == QEvent::Hide) {
        restoreCompactFrame();
    } else if (m_placedWithoutFrame && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
               !frameMargins().isNull()) {
        // Placed on its first show before the window manager had framed it:
        // now that the frame is known, the client goes inside it.
        placeOuter(m_outerPos);
    }
    return handled;
}

void TForm2::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    runReported([&] { FormCloseQuery(this, canClose); });
    // Not the main window: a granted close only hides it.
    event->setAccepted(canClose);
}

} // namespace quorvel
