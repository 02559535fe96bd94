#include "kit/numberrules.h"

#include <QTest>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

using namespace quorvel;

namespace {

// A value for the tables, given as C text and read with strtold (correctly
// rounded, independent of the code under test); "a/b" is a quotient.
long double value(const QByteArray &text)
{
    const qsizetype slash = text.indexOf('/');
    if (slash > 0)
        return value(text.left(slash)) / value(text.mid(slash + 1));
    return std::strtold(text.constData(), nullptr);
}

QByteArray bytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

std::string_view view(const QByteArray &b)
{
    return {b.constData(), std::size_t(b.size())};
}

QByteArray show(long double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.21Lg", v);
    return buf;
}

// Equal up to a couple of units in the last place: reading multiplies by a
// power of ten that is itself rounded, unlike strtold.
bool sameValue(long double a, long double b)
{
    if (a == b)
        return std::signbit(a) == std::signbit(b);
    long double x = a;
    for (int step = 0; step < 2; ++step)
        x = std::nextafter(x, b);
    return a < b ? x >= b : x <= b;
}

QByteArray rejection(const QByteArray &text)
{
    return "'" + text + "' n'est pas une valeur en virgule flottante correcte";
}

// The message of the std::runtime_error that f throws; empty when none.
template<typename F>
QByteArray errorOf(F f)
{
    try {
        f();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return {};
}

} // namespace

class TestNumberRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reading_data();
    void reading();
    void readingLongTexts();
    void readingStopsAtTheEndOfTheText();
    void readingIsCorrectlyRoundedForShortTexts();
    void writing_data();
    void writing();
    void arithmetic_data();
    void arithmetic();
    void roundTrip_data();
    void roundTrip();
};

void TestNumberRules::reading_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<char>("mark");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<QByteArray>("expected"); // C text, when it reads

    for (const char mark : {',', '.'}) {
        const char other = mark == ',' ? '.' : ',';
        const QByteArray m(1, mark);
        const QByteArray o(1, other);
        auto r = [&](const char *name, const QByteArray &text, const char *expected) {
            const QByteArray tag = QByteArray(name) + " [" + m + "]";
            QTest::newRow(tag.constData()) << text << mark << (expected != nullptr)
                                           << QByteArray(expected ? expected : "");
        };
        r("integer", "100", "100");
        r("rate", "1" + m + "0865", "1.0865");
        r("blanks around", " 42 ", "42");
        r("many blanks around", "   42   ", "42");
        r("blank inside", "4 2", nullptr);
        r("tab before", "\t42", nullptr);
        r("tab after", "42\t", nullptr);
        r("plus", "+5", "5");
        r("minus", "-5", "-5");
        r("minus zero", "-0", "-0");
        r("blank after sign", "- 5", nullptr);
        r("sign alone", "+", nullptr);
        r("minus alone", "-", nullptr);
        r("empty", "", nullptr);
        r("blanks only", "   ", nullptr);
        r("lone mark", m, "0");
        r("signed lone mark", "-" + m, "-0");
        r("trailing mark", "5" + m, "5");
        r("leading mark", m + "5", "0.5");
        r("second mark", "1" + m + "000" + m + "5", nullptr);
        r("other mark", "12" + o + "5", nullptr);
        r("other mark first", o + "5", nullptr);
        r("thousands blank", "1 000", nullptr);
        r("currency sign", "5€", nullptr);
        r("letter", "5a", nullptr);
        r("exponent", "1e3", "1000");
        r("exponent upper", "1" + m + "5E3", "1500");
        r("exponent sign", "25E-2", "0.25");
        r("exponent plus", "25E+2", "2500");
        r("bare E", "1E", "1");
        r("bare E with sign", "1E-", "1");
        r("E then blank", "1E ", "1");
        r("mark then E", m + "E5", "0");
        r("E without mantissa", "E5", nullptr);
        r("second E", "1E3E", nullptr);
        r("fraction times exponent", "0" + m + "0001E4", "1");
        r("exponent 499", "1E499", "1e499");
        r("exponent reaches 500", "1E500", "1e500");
        r("digit after 500", "1E5000", nullptr);
        r("leading zeros stay below 500", "1E0000000003", "1000");
        r("leading zero then 500", "1E0500", "1e500");
        r("4999 taken, overflows", "1E4999", nullptr);
        r("largest power", "1E4932", "1e4932");
        r("just beyond range", "1E4933", nullptr);
        r("range edge", "1" + m + "18973149535723E4932", "1.18973149535723e4932");
        r("zero times huge power", "0E4999", "0");
        r("subnormal", "1E-4940", "1e-4940");
        r("underflow to zero", "1E-4999", "0");
        r("negative underflow", "-1E-4999", "-0");
    }
    QTest::newRow("word") << QByteArray("abc") << ',' << false << QByteArray();
    QTest::newRow("nul inside") << QByteArray("4\0" "2", 3) << ',' << false << QByteArray();
}

void TestNumberRules::reading()
{
    QFETCH(QByteArray, text);
    QFETCH(char, mark);
    QFETCH(bool, reads);
    QFETCH(QByteArray, expected);

    if (!reads) {
        // what() ends at a NUL inside the text.
        const QByteArray want = rejection(text);
        QCOMPARE(errorOf([&] { readNumber(view(text), mark); }), want.left(qstrlen(want)));
        return;
    }
    long double got = 0;
    const QByteArray error = errorOf([&] { got = readNumber(view(text), mark); });
    QCOMPARE(error, QByteArray());
    const long double want = value(expected);
    QVERIFY2(sameValue(got, want), show(got) + " != " + show(want));
}

void TestNumberRules::readingLongTexts()
{
    // Fraction digits count against the exponent: 1E-4940 written out, which
    // needs a division by a power of ten beyond the format's range.
    const QByteArray tiny = "0," + QByteArray(4939, '0') + "1";
    const long double t = readNumber(view(tiny), ',');
    QVERIFY2(sameValue(t, 1e-4940L), show(t));

    // Thousands of digits that the exponent brings back into range.
    const QByteArray big = QByteArray(4000, '1') + "E-3999";
    const long double b = readNumber(view(big), ',');
    QVERIFY2(std::fabs(b - 1.11111111111111111111L) < 1e-17L, show(b));

    // Accumulating the digits themselves overflows: rejected, even though the
    // fraction would bring the value back.
    const QByteArray huge = "0," + QByteArray(5000, '1');
    QCOMPARE(errorOf([&] { readNumber(view(huge), ','); }), rejection(huge));
}

void TestNumberRules::readingStopsAtTheEndOfTheText()
{
    // The text is a view into a longer buffer: what follows it is not read.
    const std::string buffer = "12,5E3x";
    QCOMPARE(readNumber(std::string_view(buffer).substr(0, 2), ','), 12.0L);
    QCOMPARE(readNumber(std::string_view(buffer).substr(0, 5), ','), 12.5L);
    QCOMPARE(readNumber(std::string_view(buffer).substr(0, 6), ','), 12500.0L);
    QCOMPARE(errorOf([&] { readNumber(std::string_view(buffer).substr(0, 0), ','); }),
             rejection(""));
}

void TestNumberRules::readingIsCorrectlyRoundedForShortTexts()
{
    // Up to 19 digits and powers up to 10^27 are exact, so one rounding: the
    // same value as strtold, not merely close to it.
    for (const char *c : {"1.0865", "108.65", "0.1", "0.3", "123456.789", "7.9E-3",
                          "1234567890123456789", "9.87654321E20", "1E-27"}) {
        QByteArray text(c);
        QCOMPARE(readNumber(view(text), '.'), std::strtold(c, nullptr));
        text.replace('.', ',');
        QCOMPARE(readNumber(view(text), ','), std::strtold(c, nullptr));
    }
}

void TestNumberRules::writing_data()
{
    QTest::addColumn<QByteArray>("value"); // C text, or a/b
    QTest::addColumn<QByteArray>("expected"); // with "," as the mark

    auto r = [](const char *name, const char *v, const char *expected) {
        QTest::newRow(name) << QByteArray(v) << QByteArray(expected);
    };
    r("108.65", "108.65", "108,65");
    r("1500", "1500", "1500");
    r("0.05", "0.05", "0,05");
    r("0.0001", "0.0001", "0,0001");
    r("0.00001", "0.00001", "1E-5");
    r("one third", "1/3", "0,333333333333333");
    r("two thirds", "2/3", "0,666666666666667");
    r("fifteen nines", "999999999999999", "999999999999999");
    r("10^15", "1e15", "1E15");
    r("eighteen digits", "123456789012345678", "1,23456789012346E17");
    r("-2.5", "-2.5", "-2,5");

    // A 16th significant digit of 5 rounds upward, never to even.
    r("16th digit 5", "1.234567890123455", "1,23456789012346");
    r("16th digit 5 after even", "2.000000000000005", "2,00000000000001");
    r("16th digit 5, above 1E15", "1000000000000005", "1,00000000000001E15");
    r("16th digit 4", "1.234567890123454", "1,23456789012345");
    // 19 digits ...4995 exactly: the 18-digit step rounds 499|5 to 500, and
    // that 5 then rounds upward; a direct 15-digit rounding would go down.
    r("rounded twice", "1234567890123454995", "1,23456789012346E18");
    r("carry out of the first digit", "9.999999999999995", "10");

    r("just below 1E15", "999999999999999.4", "999999999999999");
    r("rounds up to 1E15", "999999999999999.5", "1E15");
    r("just above 1E15", "1000000000000001", "1E15");
    r("above 1E15", "1000000000000010", "1,00000000000001E15");
    r("just below 1E-4", "9.9999999999999999e-5", "0,0001");
    r("below 1E-4", "9.99999999999999e-5", "9,99999999999999E-5");
    r("just above 1E-4", "1.0000000000000001e-4", "0,0001");
    r("above 1E-4", "0.000123", "0,000123");

    r("trailing zeros padded", "12300", "12300");
    r("integer and fraction", "123.456", "123,456");
    r("fifteen digits across the mark", "12345.6789012345678", "12345,6789012346");
    r("one", "1", "1");
    r("negative scientific", "-0.00001", "-1E-5");
    r("negative large", "-1e15", "-1E15");
    r("negative small plain", "-0.000123", "-0,000123");
    r("huge", "1e4000", "1E4000");
    r("tiny", "1.5e-4000", "1,5E-4000");
    r("largest", "1.18973149535723176502e4932", "1,18973149535723E4932");
    r("smallest normal", "3.36210314311209350626e-4932", "3,36210314311209E-4932");
    r("subnormal", "1e-4940", "0");
    r("negative subnormal", "-1e-4940", "0");
    r("zero", "0", "0");
    r("minus zero", "-0", "0");
    r("infinity", "inf", "INF");
    r("minus infinity", "-inf", "-INF");
    r("not a number", "nan", "NAN");
}

void TestNumberRules::writing()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, expected);

    const long double v = ::value(value);
    QCOMPARE(bytes(writeNumber(v, ',')), expected);
    QByteArray withPoint = expected;
    withPoint.replace(',', '.');
    QCOMPARE(bytes(writeNumber(v, '.')), withPoint);
}

void TestNumberRules::arithmetic_data()
{
    QTest::addColumn<QByteArray>("amount");
    QTest::addColumn<QByteArray>("rate");
    QTest::addColumn<bool>("divide");
    QTest::addColumn<QByteArray>("result"); // written with ",", or the error

    auto r = [](const char *name, const char *amount, const char *rate, bool divide,
                const char *result) {
        QTest::newRow(name) << QByteArray(amount) << QByteArray(rate) << divide
                            << QByteArray(result);
    };
    const char *divByZero = "Division par zéro en virgule flottante";
    const char *invalid = "Opération en virgule flottante incorrecte";
    const char *overflow = "Débordement en virgule flottante";
    r("from euro", "100", "1.0865", false, "108,65");
    r("from euro, negative", "-5", "1.0865", false, "-5,4325");
    r("to euro", "108.65", "1.0865", true, "100");
    r("to euro, third", "1", "3", true, "0,333333333333333");
    r("zero rate", "5", "0", true, divByZero);
    r("zero rate, negative amount", "-5", "0", true, divByZero);
    r("zero by zero", "0", "0", true, invalid);
    r("zero by minus zero", "-0", "0", true, invalid);
    r("zero times rate", "0", "1.0865", false, "0");
    r("product overflows", "1e4000", "1e4000", false, overflow);
    r("negative product overflows", "-1e4000", "1e4000", false, overflow);
    r("quotient overflows", "1e4000", "1e-4000", true, overflow);
    r("product underflows", "1e-4000", "1e-4000", false, "0");
    r("quotient underflows", "1e-4000", "1e4000", true, "0");
    r("product near the top", "1e2466", "1e2466", false, "1E4932");
    r("infinite times zero", "inf", "0", false, invalid);
    r("infinite by infinite", "inf", "inf", true, invalid);
}

void TestNumberRules::arithmetic()
{
    QFETCH(QByteArray, amount);
    QFETCH(QByteArray, rate);
    QFETCH(bool, divide);
    QFETCH(QByteArray, result);

    const long double a = value(amount);
    const long double b = value(rate);
    QByteArray got;
    const QByteArray error = errorOf([&] {
        got = bytes(writeNumber(divide ? divideAmount(a, b) : multiplyAmount(a, b), ','));
    });
    QCOMPARE(QString::fromUtf8(error.isEmpty() ? got : error), QString::fromUtf8(result));
}

void TestNumberRules::roundTrip_data()
{
    QTest::addColumn<QByteArray>("value");
    for (const char *v : {"108.65", "1/3", "-12345.678", "1e15", "0.0001", "0.00001",
                          "1e-4000", "2e4000", "1.18973149535723176502e4932",
                          "6.72420628622418701252e-4932", "123456789012345678"})
        QTest::newRow(v) << QByteArray(v);
}

void TestNumberRules::roundTrip()
{
    QFETCH(QByteArray, value);
    const long double v = ::value(value);
    for (const char mark : {',', '.'}) {
        const std::string first = writeNumber(v, mark);
        const long double back = readNumber(first, mark);
        QCOMPARE(bytes(writeNumber(back, mark)), bytes(first));
        // Fifteen significant digits survive.
        QVERIFY2(std::fabs(back - v) <= std::fabs(v) * 5e-15L, show(back) + " vs " + show(v));
    }
}

QTEST_APPLESS_MAIN(TestNumberRules)
#include "tst_numberrules.moc"
