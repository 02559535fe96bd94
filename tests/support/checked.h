#pragma once

// A helper that checks with QVERIFY or QCOMPARE returns from itself alone on
// a failure; run through CHECKED, the failure ends the calling test function
// too.
//
//     CHECKED(verifyCompactLayout({252, 85}));

#include <QTest>

#define CHECKED(call)                                                                                                  \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)
