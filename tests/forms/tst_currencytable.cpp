#include "forms/currencytable.h"

#include <QTest>

#include <iterator>
#include <tuple>

using namespace quorvel;

namespace {

// The list's rows as the converter window offers them, written out here on
// their own: row 1 and row 13 are the two without a trailing blank.
struct Row {
    const char *listText;
    const char *code;
};
const Row kRows[] = {
    {"US dollar ", "USD"},
    {"Japanese yen", "JPY"},
    {"Bulgarian lev ", "BGN"},
    {"Cyprus pound ", "CYP"},
    {"Czech koruna ", "CZK"},
    {"Danish krone ", "DKK"},
    {"Estonian kroon ", "EEK"},
    {"Pound sterling ", "GBP"},
    {"Hungarian forint ", "HUF"},
    {"Lithuanian litas ", "LTL"},
    {"Latvian lats ", "LVL"},
    {"Maltese lira ", "MTL"},
    {"Polish zloty ", "PLN"},
    {"New Romanian leu", "RON"},
    {"Swedish krona ", "SEK"},
    {"Slovak koruna ", "SKK"},
    {"Swiss franc ", "CHF"},
    {"Icelandic krona ", "ISK"},
    {"Norwegian krone ", "NOK"},
    {"Croatian kuna ", "HRK"},
    {"Russian rouble ", "RUB"},
    {"New Turkish lira ", "TRY"},
    {"Australian dollar ", "AUD"},
    {"Canadian dollar ", "CAD"},
    {"Chinese yuan renminbi ", "CNY"},
    {"Hong Kong dollar ", "HKD"},
    {"Indonesian rupiah ", "IDR"},
    {"South Korean won ", "KRW"},
    {"Malaysian ringgit ", "MYR"},
    {"New Zealand dollar ", "NZD"},
    {"Philippine peso ", "PHP"},
    {"Singapore dollar ", "SGD"},
    {"Thai baht ", "THB"},
    {"South African rand ", "ZAR"},
};
static_assert(std::size(kRows) == std::tuple_size_v<decltype(kCurrencies)>);

QByteArray bytes(std::string_view s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

class TestCurrencyTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rows_data();
    void rows();
    void noCodeOutsideTheList_data();
    void noCodeOutsideTheList();
};

void TestCurrencyTable::rows_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("listText");
    QTest::addColumn<QByteArray>("code");
    for (int i = 0; i < int(std::size(kRows)); ++i)
        QTest::addRow("%d %s", i, kRows[i].code) << i << QByteArray(kRows[i].listText) << QByteArray(kRows[i].code);
}

void TestCurrencyTable::rows()
{
    QFETCH(int, index);
    QFETCH(QByteArray, listText);
    QFETCH(QByteArray, code);
    QCOMPARE(bytes(kCurrencies[std::size_t(index)].listText), listText);
    const auto found = currencyCode(index);
    QVERIFY(found.has_value());
    QCOMPARE(bytes(*found), code);
}

void TestCurrencyTable::noCodeOutsideTheList_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("past the end") << 34;
    QTest::newRow("no selection") << -1;
}

void TestCurrencyTable::noCodeOutsideTheList()
{
    QFETCH(int, index);
    QVERIFY(!currencyCode(index).has_value());
}

QTEST_APPLESS_MAIN(TestCurrencyTable)
#include "tst_currencytable.moc"
