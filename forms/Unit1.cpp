#include "forms/Unit1.h"

#include "forms/Unit2.h"
#include "forms/UnitMenusCouleurs.h"
#include "forms/addresses.h"
#include "forms/currencytable.h"
#include "kit/TLabel.h"
#include "kit/accessibility.h"
#include "kit/application.h"
#include "kit/errorreport.h"
#include "kit/formgeometry.h"
#include "kit/groupframe.h"
#include "kit/messagebox.h"
#include "kit/numberrules.h"
#include "kit/progresswindow.h"
#include "kit/randomdraw.h"
#include "kit/system.h"
#include "kit/windowmanager.h"
#include "rates/http/http.h"
#include "rates/httploader.h"
#include "rates/loadfile.h"
#include "rates/lookup.h"
#include "base/paths.h"
#include "rates/ratesfile.h"
#include "rates/ratesplace.h"
#include "shell/browseurl.h"
#include "ui_Unit1.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLocale>
#include <QMargins>
#include <QPainter>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

namespace quorvel {

TForm1 *Form1 = nullptr;
float colordraw = 0.0f;

namespace {

// List rows drawn the plain way: the row filled with the list's background
// (highlight for the selected row), the text 2 pixels in from the left at the
// row's top, a focus rectangle while the list has the focus.
class DefaultRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 16};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = option.palette;
        painter->fillRect(option.rect, selected ? pal.highlight() : pal.base());
        painter->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        painter->setFont(option.font);
        const QRect textRect = option.rect.adjusted(2, 0, 0, 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        if (selected && (option.state & QStyle::State_HasFocus)) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.backgroundColor = pal.highlight().color();
            if (const QWidget *w = option.widget)
                w->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, w);
        }
    }
};

// A list that drops down as a list. Fusion otherwise opens the rows of a
// non-editable combo box as a popup menu over the current row, as tall as all
// the rows, and disregards the number of visible rows.
class DropDownListStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QString fromBytes(const std::string &s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

void setAutoSizedCaption(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

void setAutoSizedCaption(TLabel *label, const QString &text)
{
    label->setCaption(text);
}

using namespace std::chrono_literals;

// A download that has not ended this long after its start shows its window.
constexpr auto downloadWindowDelay = 500ms;
// How often the window shows what has come.
constexpr auto downloadWindowTick = 100ms;
// How long a cancelled download is given to end before its thread is left
// detached.
constexpr auto cancelledDownloadGrace = 2s;

// Waits for the start-up download with the event loop running. From half a
// second after its start a window says where the rates come from, shows what
// has come, and lets the user cancel. False when the download was cancelled
// and had not ended within the grace that follows.
bool awaitDownload(rates::EarlyDownload &download)
{
    if (download.done())
        return true;
    QEventLoop loop;
    download.whenDone([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    // Before the loop goes, on every way out: from then on the download's
    // end posts nothing to it.
    const auto withdraw = qScopeGuard([&download] { download.whenDone(nullptr); });

    std::unique_ptr<ProgressWindow> window;
    const auto update = [&] {
        if (!window) {
            if (rates::EarlyDownload::Clock::now() < download.startedAt() + downloadWindowDelay)
                return;
            const QString host = QUrl(QString::fromStdString(download.address())).host();
            window = std::make_unique<ProgressWindow>(
                QStringLiteral("Quorvel"), QStringLiteral("Downloading today's exchange rates from %1...").arg(host));
            QObject::connect(window.get(), &ProgressWindow::cancelRequested, &loop, [&] {
                download.cancel();
                QTimer::singleShot(cancelledDownloadGrace, &loop, &QEventLoop::quit);
            });
            const rates::ProgressReport::Snapshot now = download.progress();
            window->setBytes(now.received, now.total);
            window->showCentred();
            return;
        }
        if (window->isVisible()) {
            const rates::ProgressReport::Snapshot now = download.progress();
            window->setBytes(now.received, now.total);
        }
    };
    QTimer tick;
    tick.setInterval(downloadWindowTick);
    QObject::connect(&tick, &QTimer::timeout, &loop, update);
    tick.start();
    const auto untilWindow = std::chrono::duration_cast<std::chrono::milliseconds>(
        download.startedAt() + downloadWindowDelay - rates::EarlyDownload::Clock::now());
    QTimer::singleShot(std::max(untilWindow, 0ms), &loop, update);

    loop.exec();
    return download.done();
}

// A rate is whatever the server sent; a screen reader says no more of it
// than a rate can hold.
constexpr qsizetype kSpokenRateLength = 40;

} // namespace

TForm1::TForm1(std::unique_ptr<rates::EarlyDownload> ratesDownload, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::TForm1)
    , m_ratesDownload(std::move(ratesDownload))
{
    Form1 = this;
    ui->setupUi(this);
    setDesignedLook(this, QColor(167, 179, 180));
    frameGroupBoxesThroughTitles(this);

    // In one go: the list's size is worked out once instead of per row.
    QStringList rows;
    rows.reserve(static_cast<qsizetype>(std::size(kCurrencies)));
    for (const CurrencyRow &row : kCurrencies)
        rows.append(QString::fromLatin1(row.listText.data(), static_cast<qsizetype>(row.listText.size())));
    ui->ComboBox1->addItems(rows);
    ui->ComboBox1->setCurrentIndex(0);
    auto *listStyle = new DropDownListStyle;
    listStyle->setParent(ui->ComboBox1);
    ui->ComboBox1->setStyle(listStyle);
    ui->ComboBox1->setItemDelegate(new DefaultRowDelegate(ui->ComboBox1));
    ui->ComboBox1->setMaxVisibleItems(8);
    // A list showing fewer rows than it holds has a scroll bar. Its view
    // takes the policy of the style it was made with, and may have been
    // made before ours (a screen reader asking for the list's rows makes
    // it): Fusion's menu-like popup has none.
    ui->ComboBox1->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    m_ratio = textHeightRatio(this);
    scaleChildren(ui->centralwidget, m_ratio);
    ui->Edit1->setFocus();

    // Each control is connected in the name of what it changes: to a screen
    // reader, the list then controls the rate and each button the box its
    // result goes into.
    connect(ui->ComboBox1, &QComboBox::activated, ui->Label3,
            [this] { runReported([this] { ComboBox1Select(ui->ComboBox1); }); });
    connect(ui->JvXPButton1, &QPushButton::clicked, ui->Edit2,
            [this] { runReported([this] { JvXPButton1Click(ui->JvXPButton1); }); });
    connect(ui->JvXPButton2, &QPushButton::clicked, ui->Edit1,
            [this] { runReported([this] { JvXPButton2Click(ui->JvXPButton2); }); });
    connect(ui->About1, &QAction::triggered, this, [this] { runReported([this] { About1Click(ui->About1); }); });
    connect(ui->Reference1, &QAction::triggered, this,
            [this] { runReported([this] { Reference1Click(ui->Reference1); }); });
    connect(ui->N1, &QAction::triggered, this, [this] { runReported([this] { N1Click(ui->N1); }); });

    MainMenu1 = new TMainMenu(ui->MainMenu1);
    About1 = MainMenu1->add(ui->About1);
    Reference1 = MainMenu1->add(ui->Reference1);
    N1 = MainMenu1->add(ui->N1);
    N1->setAccessibleName(QStringLiteral("News"));
    About1->OnAdvancedDrawItem = [this](TMenuItem *Sender, TCanvas &ACanvas, QRect ARect, TOwnerDrawState State) {
        About1AdvancedDrawItem(Sender, ACanvas, ARect, State);
    };
    // Placed with the menu bar as high as the menu makes it.
    m_designedOuter = designedOuter();
    setOuterGeometry(this, m_designedOuter);

    setDecimalMark(systemDecimalMark());
    qApp->installEventFilter(this);

    runReported([this] { FormCreate(this); });
}

TForm1::~TForm1()
{
    delete ui;
}

void TForm1::FormCreate(QObject *)
{
    Randomize();
    colordraw = static_cast<float>(Random(4));
    const std::string path = rates::ratesFilePath();
    // No deletion first: each download fills a file of its own and moves it
    // over the rates file at its end, so the last file stays readable until
    // then and another copy's download is never cut off.
    std::unique_ptr<rates::EarlyDownload> download = std::move(m_ratesDownload);
    if (!download) {
        // Not begun at start-up: begun here, and waited for the same way.
        try {
            download = std::make_unique<rates::EarlyDownload>(addresses().bankDaily.toStdString(), path,
                                                              rates::httpPort, &rates::downloadBesideExecutable);
        } catch (const std::system_error &) {
            // No thread to be had: fetched here, with the window frozen meanwhile.
        }
    }
    if (download) {
        // Its file is in place once it has ended.
        if (!awaitDownload(*download))
            downloadFailed(QString::fromStdString(download->address()) +
                           QStringLiteral(": cancelled, and it had not ended a while later"));
        else if (!download->finish())
            downloadFailed(QString::fromStdString(download->failure()));
    } else {
        dodownload(addresses().bankDaily, path);
    }
    const std::string feed = LoadFile(path);
    const std::string rate = getspecfromstrxml("USD", feed);
    TApplication::ProcessMessages();
    setAutoSizedCaption(ui->Label3, fromBytes(rate));
}

void TForm1::thechange()
{
    if (const auto code = currencyCode(ui->ComboBox1->currentIndex())) {
        const QString text = QString::fromLatin1(code->data(), static_cast<qsizetype>(code->size()));
        ui->GroupBox2->setTitle(text);
        setAutoSizedCaption(ui->Label2, text);
    }
}

void TForm1::ComboBox1Select(QObject *)
{
    thechange();
    const std::string feed = LoadFile(rates::ratesFilePath());
    const QString key = ui->Label2->text();
    const std::string rate = getspecfromstrxml(key.toStdString(), feed);
    TApplication::ProcessMessages();
    // A selection handled while events ran has already shown its own code and
    // rate; ours would no longer match the captions.
    if (ui->Label2->text() == key) {
        setAutoSizedCaption(ui->Label3, fromBytes(rate));
        // The list keeps the focus: the new rate is said through it.
        announceThrough(ui->ComboBox1, ui->Label1->text() + ui->Label3->Caption().left(kSpokenRateLength) +
                                           u' ' + ui->Label2->text());
    }
}

namespace {
using Arithmetic = long double (*)(long double, long double);

// False when there was nothing to convert.
bool convert(QLineEdit *source, QLineEdit *target, const TLabel *rateLabel, Arithmetic op)
{
    QString text = source->text();
    if (text.isEmpty())
        return false;
    const char mark = decimalMark();
    if (text.indexOf(u'.') >= 1) {
        text.replace(u'.', QChar::fromLatin1(mark));
        source->setText(text);
    }
    const long double amount = readNumber(source->text().toStdString(), mark);
    const long double rate = readNumber(rateLabel->Caption().toStdString(), mark);
    target->setText(fromBytes(writeNumber(op(amount, rate), mark)));
    return true;
}
} // namespace

// The result is said through the button, which keeps the focus, with the
// currency it is in; a click that converted nothing says nothing.
void TForm1::JvXPButton1Click(QObject *)
{
    if (convert(ui->Edit1, ui->Edit2, ui->Label3, &multiplyAmount))
        announceThrough(ui->JvXPButton1, ui->Edit2->text() + u' ' + ui->GroupBox2->title());
}

void TForm1::JvXPButton2Click(QObject *)
{
    if (convert(ui->Edit2, ui->Edit1, ui->Label3, &divideAmount))
        announceThrough(ui->JvXPButton2, ui->Edit1->text() + u' ' + ui->GroupBox1->title());
}

void TForm1::About1Click(QObject *)
{
    BrowseURL(addresses().siteHome);
}

void TForm1::Reference1Click(QObject *)
{
    BrowseURL(addresses().bankReference);
}

void TForm1::N1Click(QObject *)
{
    Form2->creashow();
}

void TForm1::About1AdvancedDrawItem(TMenuItem *Sender, TCanvas &ACanvas, QRect ARect, TOwnerDrawState State)
{
    ACanvas.FontColor = colordraw == 1.0f ? QColor(255, 0, 0) : QColor(0, 0, 0);
    ACanvas.BrushColor = QColor(255, 255, 0);
    DrawMenuItemDefault(Sender, ACanvas, ARect, State);
}

void TForm1::dodownload(const QString &address, const std::string &filePath)
{
    rates::OutputFile file(filePath);
    DownloadHTTP(address, file, rates::httpPort);
}

void TForm1::DownloadHTTP(const QString &address, rates::DownloadDestination &out, int port)
{
    try {
        rates::downloadBesideExecutable(address.toStdString(), out, port);
    } catch (const std::exception &e) {
        downloadFailed(address + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

void TForm1::downloadFailed(const QString &cause)
{
    // The box says only that it failed; why goes to standard error, where
    // the desktop's journal keeps it.
    qWarning("Not possible to download %s", qUtf8Printable(cause));
    showMessageBox({QStringLiteral("Quorvel"), QStringLiteral("Not possible to download"), BoxIcon::None});
}

std::string TForm1::LoadFile(const std::string &filePath)
{
    return rates::LoadFile(filePath);
}

std::string TForm1::getspecfromstrxml(const std::string &code, const std::string &feed)
{
    return rates::getspecfromstrxml(code, feed, decimalMark());
}

bool TForm1::BrowseURL(const QString &url)
{
    return shell::BrowseURL(url.toStdString());
}

// The designed outer frame, 243 by 263 at 149, 84. At another text height
// than the design's the client area grows with the text, inside the frame
// and below the menu bar this system gives the window; the place stays.
QRect TForm1::designedOuter() const
{
    const QMargins frame = outerFrameMargins(this);
    return designedOuter(QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
}

QRect TForm1::designedOuter(QSize frameExtra) const
{
    const QRect designed(149, 84, 243, 263);
    const QSize extra = frameExtra + QSize(0, ui->MainMenu1->sizeHint().height());
    const QSize client = designed.size() - extra;
    return {designed.topLeft(), extra + QSize(static_cast<int>(std::lround(client.width() * m_ratio)),
                                              static_cast<int>(std::lround(client.height() * m_ratio)))};
}

void TForm1::reportFirstPaint()
{
    m_reportPaint = true;
}

void TForm1::closeEvent(QCloseEvent *event)
{
    event->accept();
    // The main window: closing it ends the program, whatever else is open.
    QCoreApplication::quit();
}

bool TForm1::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    // The frame is only known once the window manager has framed the window,
    // after the first show: place the window when shown, and again when the
    // window system reports the frame. Without a window manager no frame ever
    // comes and the first placing stands.
    // A window shown maximised or minimised keeps the designed place as the
    // one it is restored to, where the constructor put it.
    if (event->type() == QEvent::Show && !m_placed) {
        m_placed = true;
        if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
            m_framePlaced = true;
            setRestoredOuterGeometry(this, m_designedOuter);
        } else if (const std::optional<QMargins> frame = announcedFrame(this)) {
            // Not mapped yet: where the window manager says beforehand what
            // frame it will draw, the window maps once, at its designed outer
            // size and place (and the placing once framed changes nothing).
            const QRect outer =
                designedOuter(QSize(frame->left() + frame->right(), frame->top() + frame->bottom()));
            setGeometry(outer.marginsRemoved(*frame));
        } else {
            setOuterGeometry(this, designedOuter());
        }
    } else if (m_placed && !m_framePlaced && isVisible() &&
               (event->type() == QEvent::Move || event->type() == QEvent::Resize) && hasKnownFrame(this)) {
        m_framePlaced = true;
        setOuterGeometry(this, designedOuter());
    }
    if (m_reportPaint && event->type() == QEvent::UpdateRequest) {
        m_reportPaint = false;
        std::printf("painted %s\n", qUtf8Printable(ui->Label3->text()));
        std::fflush(stdout);
    }
    return handled;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::LocaleChange) {
        const char before = decimalMark();
        const char now = systemDecimalMark();
        setDecimalMark(now);
        // The rate was written with the mark of its time, and conversions
        // read it with the mark of theirs.
        if (now != before) {
            QString rate = ui->Label3->Caption();
            rate.replace(QChar::fromLatin1(before), QChar::fromLatin1(now));
            setAutoSizedCaption(ui->Label3, rate);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace quorvel
