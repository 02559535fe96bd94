/*
 * Turns messages into percent-encoded lines and back, and cuts an incoming byte stream into such
 * lines. Bytes go in through LineReader::append, whole lines come out of next, and decode splits a
 * line into verb and argument. Both decoders return nothing for input they refuse, so the caller
 * must test the result.
 */
#include "kit/webview/helper/protocol.h"

#include <QStringList>

#include <stdexcept>

namespace quorvel::webview {

QByteArray encode(QByteArrayView verb, const QString &argument)
{
    QByteArray line = verb.toByteArray();
    // An empty argument leaves out the space too; decode reads either form as an empty argument.
    if (!argument.isEmpty()) {
        line += ' ';
        line += argument.toUtf8().toPercentEncoding();
    }
    line += '\n';
    return line;
}

std::optional<Message> decode(QByteArrayView line)
{
    const qsizetype space = line.indexOf(' ');
    const QByteArrayView verb = space < 0 ? line : line.first(space);
    if (verb.isEmpty())
        return std::nullopt;
    for (const char c : verb) {
        if (c < 'a' || c > 'z')
            return std::nullopt;
    }
    Message message{verb.toByteArray(), {}};
    if (space >= 0)
        message.argument = QString::fromUtf8(QByteArray::fromPercentEncoding(line.sliced(space + 1).toByteArray()));
    return message;
}

QString encodeState(Command command, bool enable)
{
    return QStringLiteral("%1 %2").arg(static_cast<int>(command)).arg(enable ? 1 : 0);
}

std::optional<CommandState> decodeState(const QString &argument)
{
    const QStringList parts = argument.split(u' ');
    if (parts.size() != 2 || (parts[1] != u"0" && parts[1] != u"1"))
        return std::nullopt;
    const bool enable = parts[1] == u"1";
    // Compared as text, so "01 1" and "3 1" are refused.
    if (parts[0] == u"1")
        return CommandState{Command::Forward, enable};
    if (parts[0] == u"2")
        return CommandState{Command::Back, enable};
    return std::nullopt;
}

void LineReader::append(QByteArrayView bytes)
{
    // Drop what has been read before the buffer grows.
    m_buffer.remove(0, m_start);
    // m_partial stays right: next never moves m_start into the unfinished line.
    m_start = 0;
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        const QByteArrayView piece = end < 0 ? bytes : bytes.first(end + 1);
        bytes = bytes.sliced(piece.size());
        if (m_dropping) {
            m_dropping = end < 0;
            continue;
        }
        // The line feed is not counted. With a bound of 4, "abc" and then "de\n" give 3 + 3 - 1 =
        // 5, so the stored "abc" is chopped off again.
        const qsizetype length = m_partial + piece.size() - (end < 0 ? 0 : 1);
        if (length > m_bound) {
            m_buffer.chop(m_partial);
            m_partial = 0;
            m_dropping = end < 0;
            ++m_dropped;
            continue;
        }
        m_buffer.append(piece);
        m_partial = end < 0 ? length : 0;
    }
}

std::optional<QByteArray> LineReader::next()
{
    // An unfinished line stays buffered until its line feed comes.
    const qsizetype end = m_buffer.indexOf('\n', m_start);
    if (end < 0)
        return std::nullopt;
    QByteArray line = m_buffer.sliced(m_start, end - m_start);
    m_start = end + 1;
    return line;
}

} // namespace quorvel::webview
