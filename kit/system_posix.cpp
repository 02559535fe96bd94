#include "kit/system.h"

#include <QLocale>
#include <QString>

namespace quorvel {

namespace {
QLocale userLocale()
{
    // Here the user's regional settings are the environment, which Qt reads
    // only once; read it afresh so that a change is seen while we run.
    for (const char *name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return QLocale(value.section(u'.', 0, 0).section(u'@', 0, 0));
    }
    return QLocale::system();
}
} // namespace

char systemDecimalMark()
{
    const QString point = userLocale().decimalPoint();
    if (point.size() == 1 && point.at(0).unicode() < 0x80)
        return static_cast<char>(point.at(0).unicode());
    return '.';
}

void watchRegionalSettings(QApplication &)
{
    // The environment does not change under a running program.
}

StartShow requestedStartShow()
{
    return StartShow::Normal;
}

Qt::WindowFlags toolWindowFlags()
{
    return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

bool frameKnownWhileHidden()
{
    return false;
}

} // namespace quorvel
