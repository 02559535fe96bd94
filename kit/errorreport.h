#pragma once

#include <QString>

#include <exception>

namespace quorvel {

// The one report of an error that escaped an event handler: a box captioned
// with the application title, the error icon, the message with a closing
// period where it ends in a character that sorts after ".".
QString withClosingPeriod(const QString &message);
void reportError(const QString &message);
void reportException(const std::exception &error);
// For use inside a catch block: reports whatever is being handled.
void reportCurrentException();

// Runs a handler and reports what escapes it. Handlers reached through
// signals use this: an exception must not unwind through the toolkit's
// signal dispatch, whose frames are not built to be unwound.
template <typename Handler>
void runReported(Handler &&handler)
{
    try {
        handler();
    } catch (...) {
        reportCurrentException();
    }
}

} // namespace quorvel
