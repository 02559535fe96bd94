#pragma once

#include <QLabel>
#include <QString>

namespace quorvel {

// A label sized to its caption and shown as plain characters. The caption
// may be far longer than any window can show (a rate is whatever the server
// sent): the label keeps all of it, but lays out only the first lines and
// the first characters of each, which is more than a screen holds, so a
// caption of megabytes costs no more than one of a screenful.
class TLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLabel(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    // Through a TLabel, setting the text sets the whole caption, so the two
    // never disagree.
    void setText(const QString &text) { setCaption(text); }

    static constexpr qsizetype kShownLines = 256;
    static constexpr qsizetype kShownLineLength = 1024;

private:
    QString m_caption;
};

} // namespace quorvel
