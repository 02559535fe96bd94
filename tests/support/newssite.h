#pragma once

// The news tests' fixture: the maker's site served on loopback, and what the
// tests ask of this process about the web engine.

#include "tests/support/childprocesses.h"
#include "tests/support/loopbackserver.h"

#include <QFile>
#include <QList>
#include <QString>

#include <chrono>
#include <map>
#include <string>

namespace testsupport {

// Pages a test makes up, by path; served before the site folder's files.
using MadePages = std::map<std::string, std::string>;

// Serves the files of siteFolder, and the pages given, one request after
// another on each connection. The query is no part of the path; a path that
// climbs out of the folder is not found.
inline void serveSite(LoopbackServer::Connection &c, const QString &siteFolder, const MadePages &pages = {})
{
    for (;;) {
        const std::string head = c.readRequest(std::chrono::seconds(60));
        if (head.empty())
            return;
        const auto pathStart = head.find(' ') + 1;
        std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
        path = path.substr(0, path.find('?'));
        QFile file(siteFolder + QString::fromStdString(path));
        std::string body;
        std::string status = "200 OK";
        if (const auto made = pages.find(path); made != pages.end())
            body = made->second;
        else if (path.find("..") == std::string::npos && file.open(QIODevice::ReadOnly))
            body = file.readAll().toStdString();
        else
            status = "404 Not Found";
        const std::string response = "HTTP/1.1 " + status +
                                     "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                                     "Content-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body;
        if (!c.send(response))
            return;
    }
}

// Whether the web engine's library is loaded into this process.
inline bool engineLibraryMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngine");
}

// The web-view helpers this process has started and that still run.
inline QList<qint64> helperProcesses()
{
    QList<qint64> found;
    for (const long pid : childProcesses()) {
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).endsWith(QStringLiteral("/quorvel-webview")))
            found.append(pid);
    }
    return found;
}

} // namespace testsupport
