// Text that comes from outside (here a rate served over the network, markup
// in place of digits) is laid out as the characters it is, in the rate label
// and in the message box that names it, never rendered as markup.
#include "forms/Unit1.h"
#include "forms/addresses.h"
#include "kit/TLabel.h"
#include "kit/application.h"
#include "kit/messagebox.h"
#include "kit/numberrules.h"
#include "base/paths.h"
#include "rates/ratesplace.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/scopedoverride.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kMarkup = uR"(<h1 style="color:red">HACKED</h1><img src="/usr/share/icons/hicolor/48x48/apps/x.png">)"_s;

// Laid out as plain characters: one line as wide as the characters
// themselves. Rendered as markup, the heading and the image would take
// another width and several lines' height.
bool showsTheCharacters(const TLabel *label, const QString &text)
{
    const QFontMetrics metrics(label->font());
    const QSize hint = label->sizeHint();
    return label->Caption() == text && label->text() == text && hint.width() >= metrics.horizontalAdvance(text)
        && hint.width() <= metrics.horizontalAdvance(text) + 2 * metrics.averageCharWidth()
        && hint.height() < 2 * metrics.height();
}

} // namespace

class TestOutsideText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void markupInTheRateIsShownAsCharacters()
    {
        const std::string body = "<Cube currency='USD' rate='" + kMarkup.toStdString() + "'/>\n";
        testsupport::LoopbackServer server(testsupport::LoopbackServer::replies(
            {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body}));
        const testsupport::ScopedOverride served(
            addresses(), makeAddresses(QString::fromStdString(server.url("/stats/eurofxref/eurofxref-daily.xml")),
                                       u"http://127.0.0.1:1/"_s, u"http://127.0.0.1:1/news/"_s));
        QFile::remove(QString::fromStdString(rates::ratesFilePath()));
        auto form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));

        QString rate = kMarkup;
        rate.replace(u'.', QChar::fromLatin1(decimalMark()));
        QVERIFY(showsTheCharacters(form->ui->Label3, rate));

        // The conversion names the rate in a real message box.
        bool boxSeen = false;
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            const auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s);
            // The box wraps its text, so its label is judged by how it
            // takes the text rather than by the width it lays out.
            boxSeen = label && box->windowTitle() == u"Quorvel"_s && label->textFormat() == Qt::PlainText
                && label->text() == u"'"_s + rate + u"' n'est pas une valeur en virgule flottante correcte."_s;
            box->done(QMessageBox::Ok);
        });
        form->ui->Edit1->setText(u"1"_s);
        form->ui->JvXPButton1->click();
        QVERIFY(boxSeen);
        QCOMPARE(form->ui->Edit2->text(), QString());
    }

    // A caption of megabytes: all of it is the rate the conversions read,
    // while the label lays out only what a screen could hold.
    void longCaptionIsKeptWholeAndShownInPart()
    {
        TLabel label;
        QString caption;
        for (int i = 0; i < 100000; ++i)
            caption += u"<tr><td>row</td><td>"_s + QString::number(i) + u"</td></tr>\n"_s;
        caption += QString(5000, u'x');
        label.setCaption(caption);
        QCOMPARE(label.Caption(), caption);
        QCOMPARE(label.textFormat(), Qt::PlainText);
        const QStringList shown = label.text().split(u'\n');
        QCOMPARE(shown.size(), TLabel::kShownLines);
        QCOMPARE(shown.front(), u"<tr><td>row</td><td>0</td></tr>"_s);
        QCOMPARE(shown.back(), u"<tr><td>row</td><td>255</td></tr>"_s);

        label.setCaption(QString(5000, u'7'));
        QCOMPARE(label.text(), QString(TLabel::kShownLineLength, u'7'));
        label.setCaption(u"1,0865"_s);
        QCOMPARE(label.text(), u"1,0865"_s);
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestOutsideText test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_outsidetext.moc"
