// Run once per locale (see CMakeLists.txt): the user's decimal mark is what
// the converter reads and writes, and a typed point becomes that mark.
#include "app/application.h"
#include "app/messagebox.h"
#include "forms/Unit1.h"
#include "forms/addresses.h"
#include "forms/numberrules.h"
#include "ui_Unit1.h"

#include <QTest>

using namespace quorvel;
using namespace Qt::Literals::StringLiterals;

class TestLocale : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void conversionUsesTheLocaleMark()
    {
        const QString expectedMark = qEnvironmentVariable("QUORVEL_EXPECTED_MARK");
        setMessageBoxHook([](const BoxRequest &) {});
        addresses() = makeAddresses(u"127.0.0.1:1"_s, u"http://127.0.0.1:1/"_s, u"http://127.0.0.1:1/news/"_s);
        TForm1 form;
        QCOMPARE(QString(QChar::fromLatin1(decimalMark())), expectedMark);
        form.ui->Label3->setText(u"1"_s + expectedMark + u"0865"_s);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClicks(form.ui->Edit1, u"12.5"_s);
        QTest::keyClick(form.ui->Edit1, Qt::Key_Tab);
        QTest::keyClick(form.ui->Edit2, Qt::Key_Tab);
        QTest::keyClick(form.ui->ComboBox1, Qt::Key_Tab);
        QTest::keyClick(form.ui->JvXPButton1, Qt::Key_Return);
        QCOMPARE(form.ui->Edit1->text(), u"12"_s + expectedMark + u"5"_s);
        QCOMPARE(form.ui->Edit2->text(), u"13"_s + expectedMark + u"58125"_s);
        setMessageBoxHook(nullptr);
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TestLocale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_locale.moc"
