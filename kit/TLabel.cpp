#include "kit/TLabel.h"

namespace quorvel {

namespace {
QString shownPart(const QString &caption)
{
    if (caption.size() <= TLabel::kShownLineLength)
        return caption;
    QString shown;
    qsizetype lines = 0;
    qsizetype start = 0;
    while (start <= caption.size() && lines < TLabel::kShownLines) {
        qsizetype end = caption.indexOf(u'\n', start);
        if (end < 0)
            end = caption.size();
        if (lines > 0)
            shown += u'\n';
        shown += QStringView(caption).mid(start, std::min(end - start, TLabel::kShownLineLength));
        ++lines;
        start = end + 1;
    }
    return shown;
}
} // namespace

TLabel::TLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void TLabel::setCaption(const QString &caption)
{
    m_caption = caption;
    QLabel::setText(shownPart(caption));
    adjustSize();
}

} // namespace quorvel
