#include "forms/addresses.h"

#include "quorvel_config.h"

namespace quorvel {

Addresses makeAddresses(const QString &bankHost, const QString &siteUrl, const QString &newsUrl)
{
    const QString bank = QStringLiteral("http://") + bankHost;
    return {bank + QStringLiteral("/stats/eurofxref/eurofxref-daily.xml"),
            bank + QStringLiteral("/stats/exchange/eurofxref/html/index.en.html"), siteUrl,
            newsUrl + QStringLiteral("mo.html"), newsUrl + QStringLiteral("mu.html")};
}

Addresses &addresses()
{
    static Addresses a = makeAddresses(QStringLiteral(QUORVEL_BANK_HOST), QStringLiteral(QUORVEL_SITE_URL),
                                       QStringLiteral(QUORVEL_NEWS_URL));
    return a;
}

} // namespace quorvel
