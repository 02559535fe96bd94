#pragma once

// The program's end of its connection to the web-view helper: it starts the
// helper process, says the program's messages once the helper is up, reads
// what the helper says and holds it to two deadlines. It knows no widget:
// what the helper says is handed on by signals, so it can be driven by any
// stand-in program without a window.

#include "kit/webview/helper/protocol.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

namespace quorvel {

// How to start a helper and how long it may keep the program waiting before
// it is taken for hung and ended.
struct HelperLaunch
{
    QString program;
    QStringList arguments;
    int startTimeoutMs = 30000;  // until it names its window
    int answerTimeoutMs = 10000; // for each message to be carried out
};

class HelperConnection final : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Stopped,  // no helper: none started yet, or the last one ended
        Starting, // started, its window not named yet; messages wait
        Ready,    // its window named; messages go out at once
    };

    explicit HelperConnection(QObject *parent = nullptr);
    // Ends a helper that still runs; see stop.
    ~HelperConnection() override;
    HelperConnection(const HelperConnection &) = delete;
    HelperConnection &operator=(const HelperConnection &) = delete;

    State state() const { return m_state; }
    // The helper's process id while one runs, else 0.
    qint64 processId() const;

    // Starts a helper unless one runs; true when this call started one. A
    // helper that has ended is noticed here even if its end has not been
    // reported yet, so a need right after a death starts a new one.
    bool start(const HelperLaunch &launch);
    // One message to the helper: written now when it is ready, kept until
    // then while it starts, dropped when none runs. Each message must be
    // answered with Done in time, or the helper is killed.
    void send(QByteArrayView verb, const QString &argument = {});
    // Closes the helper's input, which asks it to exit, waits a moment for it
    // and then kills it; blocks until it is gone. Nothing is reported.
    void stop();
    // Kills a helper that did what it must not; its end is then reported like
    // any other.
    void abandon(const char *why);

Q_SIGNALS:
    // The native window the helper shows its page in; again when its toolkit
    // replaced the first. Never 0.
    void windowNamed(quint64 id);
    // The helper's first window has been named. What is sent from a slot of
    // this signal goes out before the messages that waited for it.
    void ready();
    void locationChanged(const QString &address);
    void documentCompleted(const QString &address);
    void commandStateChanged(webview::Command command, bool enable);
    // The user clicked into the page.
    void focusTaken();
    // Tab went on past the page's last element (forward), or Shift+Tab past
    // its first: the keyboard goes on to the program's next control.
    void keyboardPassedOn(bool forward);
    // The helper ended, whatever the reason: it could not start, it quit, it
    // died, or it broke the protocol or a deadline and was ended.
    void stopped();

private:
    void readHelper();
    // Counts what came in the current second; true when it is too much, and
    // the helper is then ended.
    bool floods(qint64 bytes, int lines);
    void take(const webview::Message &message);
    void answered();
    void helperEnded();
    // Forgets the helper and all that waited for it; returns its process,
    // no longer connected to us, for the caller to dispose of.
    QProcess *letGo();

    State m_state = State::Stopped;
    QProcess *m_process = nullptr;
    webview::LineReader m_reader;
    QByteArray m_waiting;  // said once the helper is ready
    int m_unanswered = 0;  // messages written or waiting, not yet answered
    int m_answerTimeoutMs = 0;
    bool m_ending = false; // ended for a fault, its end not reported yet
    QElapsedTimer m_floodClock;
    qint64 m_floodBytes = 0;
    int m_floodLines = 0;
    QTimer m_startDeadline;
    QTimer m_answerDeadline;
};

} // namespace quorvel
