#include "kit/webview/helper/helperconnection.h"

#ifndef _WIN32
#include <algorithm>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace quorvel {

#ifndef _WIN32
namespace {
// Run in the helper's process between fork and exec, so only system calls:
// every descriptor past the standard three is marked to close at exec. The
// helper then holds its pipes (on the standard three) and nothing else of
// ours: not what the program's starter left open to it, nor what a library
// opened without close-on-exec.
void closeOtherDescriptorsAtExec()
{
#ifdef CLOSE_RANGE_CLOEXEC
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    rlimit limit{};
    const long last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1 << 20))
        : 1 << 16;
    for (int fd = 3; fd < last; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}
} // namespace
#endif

HelperConnection::HelperConnection(QObject *parent)
    : QObject(parent)
{
    m_startDeadline.setSingleShot(true);
    m_answerDeadline.setSingleShot(true);
    connect(&m_startDeadline, &QTimer::timeout, this,
            [this] { abandon("did not name its window in time"); });
    connect(&m_answerDeadline, &QTimer::timeout, this, [this] { abandon("did not answer in time"); });
}

HelperConnection::~HelperConnection()
{
    stop();
}

qint64 HelperConnection::processId() const
{
    return m_process ? m_process->processId() : 0;
}

bool HelperConnection::start(const HelperLaunch &launch)
{
    if (m_process) {
        // One that died a moment ago may not have been reported yet; asking
        // reports it now.
        m_process->waitForFinished(0);
        if (m_process)
            return false;
    }
    m_process = new QProcess(this);
    m_process->setProgram(launch.program);
    m_process->setArguments(launch.arguments);
    // Its diagnostics go where the program's go.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifndef _WIN32
    m_process->setChildProcessModifier(&closeOtherDescriptorsAtExec);
#endif
    connect(m_process, &QProcess::readyReadStandardOutput, this, &HelperConnection::readHelper);
    connect(m_process, &QProcess::finished, this, &HelperConnection::helperEnded);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            helperEnded();
    });
    m_reader = {};
    m_waiting.clear();
    m_unanswered = 0;
    m_answerTimeoutMs = launch.answerTimeoutMs;
    m_ending = false;
    m_floodClock.invalidate();
    m_state = State::Starting;
    m_startDeadline.start(launch.startTimeoutMs);
    m_process->start();
    return true;
}

void HelperConnection::send(QByteArrayView verb, const QString &argument)
{
    if (m_state == State::Stopped)
        return;
    const QByteArray line = webview::encode(verb, argument);
    ++m_unanswered;
    if (m_state == State::Starting) {
        m_waiting += line;
        return;
    }
    m_process->write(line);
    // The oldest unanswered message sets the time; it restarts at each answer.
    if (!m_answerDeadline.isActive())
        m_answerDeadline.start(m_answerTimeoutMs);
}

QProcess *HelperConnection::letGo()
{
    m_startDeadline.stop();
    m_answerDeadline.stop();
    QProcess *process = m_process;
    m_process = nullptr;
    m_state = State::Stopped;
    m_waiting.clear();
    m_unanswered = 0;
    process->disconnect(this);
    return process;
}

void HelperConnection::stop()
{
    if (!m_process)
        return;
    QProcess *process = letGo();
    process->closeWriteChannel();
    if (!process->waitForFinished(1500)) {
        process->kill();
        process->waitForFinished(1000);
    }
    delete process;
}

void HelperConnection::readHelper()
{
    // Nothing more is read from a helper being killed.
    if (!m_process || m_ending)
        return;
    // A bounded piece at a time, the rest after the events waiting meanwhile:
    // a helper that writes without end cannot hold up the program.
    constexpr qint64 maxBytesPerRead = 64 * 1024;
    const QByteArray bytes = m_process->read(maxBytesPerRead);
    if (m_process->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HelperConnection::readHelper, Qt::QueuedConnection);
    if (floods(bytes.size(), 0))
        return;
    m_reader.append(bytes);
    while (const std::optional<QByteArray> line = m_reader.next()) {
        if (floods(0, 1))
            return;
        if (const std::optional<webview::Message> message = webview::decode(*line))
            take(*message);
        // A message may have ended it, or a slot may have stopped it.
        if (!m_process)
            return;
    }
}

bool HelperConnection::floods(qint64 bytes, int lines)
{
    // A page says a few things a second, each under a third of a MiB even
    // for the longest address; a thousand lines or 2 MiB within one second is
    // a helper that lost its way.
    constexpr qint64 maxBytesPerSecond = 2 * 1024 * 1024;
    constexpr int maxLinesPerSecond = 1000;
    if (!m_floodClock.isValid() || m_floodClock.elapsed() >= 1000) {
        m_floodClock.start();
        m_floodBytes = 0;
        m_floodLines = 0;
    }
    m_floodBytes += bytes;
    m_floodLines += lines;
    if (m_floodBytes <= maxBytesPerSecond && m_floodLines <= maxLinesPerSecond)
        return false;
    abandon("sent more than the program can take");
    return true;
}

void HelperConnection::take(const webview::Message &m)
{
    if (m.verb == webview::Window) {
        bool ok = false;
        const quint64 id = m.argument.toULongLong(&ok);
        if (!ok || id == 0) {
            abandon("named no usable window");
            return;
        }
        Q_EMIT windowNamed(id);
        // Its window may have been refused.
        if (m_state != State::Starting || !m_process || m_ending)
            return;
        m_state = State::Ready;
        m_startDeadline.stop();
        Q_EMIT ready();
        if (!m_process || m_ending)
            return;
        if (!m_waiting.isEmpty()) {
            m_process->write(m_waiting);
            m_waiting.clear();
        }
        if (m_unanswered > 0 && !m_answerDeadline.isActive())
            m_answerDeadline.start(m_answerTimeoutMs);
    } else if (m.verb == webview::Done) {
        answered();
    } else if (m.verb == webview::Location) {
        Q_EMIT locationChanged(m.argument);
    } else if (m.verb == webview::Complete) {
        Q_EMIT documentCompleted(m.argument);
    } else if (m.verb == webview::Focus) {
        Q_EMIT focusTaken();
    } else if (m.verb == webview::Leave) {
        if (m.argument == webview::LeaveNext || m.argument == webview::LeavePrevious)
            Q_EMIT keyboardPassedOn(m.argument == webview::LeaveNext);
    } else if (m.verb == webview::State) {
        if (const std::optional<webview::CommandState> state = webview::decodeState(m.argument))
            Q_EMIT commandStateChanged(state->command, state->enable);
    }
}

void HelperConnection::answered()
{
    // Before it is ready nothing has been said to it, and an answer to
    // nothing must not stop a deadline: both are ignored.
    if (m_state != State::Ready || m_unanswered == 0)
        return;
    if (--m_unanswered == 0)
        m_answerDeadline.stop();
    else
        m_answerDeadline.start(m_answerTimeoutMs);
}

void HelperConnection::abandon(const char *why)
{
    if (!m_process || m_ending)
        return;
    m_ending = true;
    qWarning("The web view's helper %s and is ended", why);
    m_startDeadline.stop();
    m_answerDeadline.stop();
    m_process->kill();
}

void HelperConnection::helperEnded()
{
    if (!m_process)
        return;
    if (m_process->error() == QProcess::FailedToStart)
        qWarning("The web view's helper could not start: %s", qUtf8Printable(m_process->errorString()));
    else if (m_process->exitStatus() == QProcess::CrashExit)
        qWarning("The web view's helper ended on signal %d", m_process->exitCode());
    else
        qWarning("The web view's helper exited with code %d", m_process->exitCode());
    // Reported from one of its own signals: it goes once that is through.
    letGo()->deleteLater();
    Q_EMIT stopped();
}

} // namespace quorvel
