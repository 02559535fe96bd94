#pragma once

// The rates tests' file helpers: reading and writing a file whole, and one
// download into a fresh file done the way the main window does it.

#include "rates/ratesfile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <stdexcept>
#include <string>

namespace testsupport {

// "<unreadable>" when the file cannot be opened.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// False when the file cannot be written whole.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

struct DownloadOutcome {
    bool failed = false;
    std::string error;
    QByteArray file;
};

// Creates the file at path, lets fetch fill it and closes it, as the main
// window's download does; then reads back what the file holds.
inline DownloadOutcome downloadInto(const QString &path, const std::function<void(rates::OutputFile &)> &fetch)
{
    DownloadOutcome result;
    {
        rates::OutputFile out(path.toStdString());
        try {
            fetch(out);
        } catch (const std::runtime_error &e) {
            result.failed = true;
            result.error = e.what();
        }
    }
    result.file = readFile(path);
    return result;
}

} // namespace testsupport
