#include "forms/currencytable.h"

#include <QTest>

using namespace quorvel;

class TestCurrencyTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rows_data();
    void rows();
};

void TestCurrencyTable::rows_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("listText");
    QTest::addColumn<QByteArray>("code"); // empty: no currency

    QTest::newRow("first row") << 0 << QByteArray("US dollar ") << QByteArray("USD");
    QTest::newRow("yen, no trailing blank") << 1 << QByteArray("Japanese yen") << QByteArray("JPY");
    QTest::newRow("leu, no trailing blank") << 13 << QByteArray("New Romanian leu") << QByteArray("RON");
    QTest::newRow("renminbi") << 24 << QByteArray("Chinese yuan renminbi ") << QByteArray("CNY");
    QTest::newRow("last row") << 33 << QByteArray("South African rand ") << QByteArray("ZAR");
    QTest::newRow("past the end") << 34 << QByteArray() << QByteArray();
    QTest::newRow("no selection") << -1 << QByteArray() << QByteArray();
}

void TestCurrencyTable::rows()
{
    QFETCH(int, index);
    QFETCH(QByteArray, listText);
    QFETCH(QByteArray, code);

    const auto found = currencyCode(index);
    if (code.isEmpty()) {
        QVERIFY(!found.has_value());
        return;
    }
    QVERIFY(found.has_value());
    QCOMPARE(QByteArray(found->data(), qsizetype(found->size())), code);
    const std::string_view text = kCurrencies[std::size_t(index)].listText;
    QCOMPARE(QByteArray(text.data(), qsizetype(text.size())), listText);
}

QTEST_APPLESS_MAIN(TestCurrencyTable)
#include "tst_currencytable.moc"
