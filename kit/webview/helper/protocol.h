#pragma once

// What the program and its web-view helper (quorvel-webview) say to each
// other over the helper's standard input and output: one message a line, a
// verb, then optionally one space and one argument, percent-encoded UTF-8 so
// that no address or location can break the framing.

#include "kit/webview/addressrules.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace quorvel::webview {

// Program to helper. Each is answered with Done once carried out.
inline constexpr QByteArrayView Navigate = "navigate";
inline constexpr QByteArrayView Back = "back";
inline constexpr QByteArrayView Forward = "forward";
inline constexpr QByteArrayView Stop = "stop";
inline constexpr QByteArrayView Reload = "reload";
// The keyboard moves into the page: with EnterFirst or EnterLast its first or
// last element takes it, as a Tab or Shift+Tab from outside would give it;
// with no argument it goes back to where it was in the page.
inline constexpr QByteArrayView Enter = "enter";

// Helper to program.
inline constexpr QByteArrayView Window = "window";     // the native window to embed, in decimal
inline constexpr QByteArrayView State = "state";       // a Command and 1 or 0: see encodeState
inline constexpr QByteArrayView Location = "location"; // the address the view now shows
inline constexpr QByteArrayView Complete = "complete"; // a document finished; its address
inline constexpr QByteArrayView Focus = "focus";       // the user clicked into the page
inline constexpr QByteArrayView Leave = "leave";       // Tab went past the page's end: LeaveNext or LeavePrevious
inline constexpr QByteArrayView Done = "done";

inline constexpr QStringView EnterFirst = u"first";
inline constexpr QStringView EnterLast = u"last";
inline constexpr QStringView LeaveNext = u"next";
inline constexpr QStringView LeavePrevious = u"previous";

// The two navigation commands whose possibility the helper reports, by the
// numbers the browser control's own event gives them.
enum class Command : int { Forward = 1, Back = 2 };

struct Message
{
    QByteArray verb;
    QString argument;
};

QByteArray encode(QByteArrayView verb, const QString &argument = {});
// Nothing for a line that is not a message: a verb that is empty or holds
// anything but lower-case letters.
std::optional<Message> decode(QByteArrayView line);

// The argument of a State message, "2 1" for going back now possible, and
// back again; nothing for an argument that is not one.
QString encodeState(Command command, bool enable);
struct CommandState
{
    Command command;
    bool enable;
};
std::optional<CommandState> decodeState(const QString &argument);

// Cuts a byte stream into lines. A line longer than the bound is no message
// of this protocol: it is dropped, without ever being held whole, and the
// lines after it are read as usual.
class LineReader
{
public:
    static constexpr qsizetype maxLine = 1024 * 1024;

    // bound: the longest line kept, maxLine but for the fuzzer, which needs
    // to reach it with small inputs.
    LineReader() = default;
    explicit LineReader(qsizetype bound) : m_bound(bound) {}

    void append(QByteArrayView bytes);
    // The next whole line, without its line feed.
    std::optional<QByteArray> next();
    // Lines dropped for their length so far.
    int dropped() const { return m_dropped; }

private:
    qsizetype m_bound = maxLine;
    QByteArray m_buffer;
    qsizetype m_start = 0;
    qsizetype m_partial = 0; // length of the unfinished line at the buffer's end
    bool m_dropping = false; // inside a line being dropped
    int m_dropped = 0;
};

// Encoded, even the longest address the helper reports, of nothing but
// four-byte characters, stays well inside the reader's bound, so the program
// never has to drop an address it is told.
static_assert(maxReportedAddress * 9 + 16 < LineReader::maxLine);

} // namespace quorvel::webview
