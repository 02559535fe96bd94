#include "kit/editaccessible.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QValidator>

#include <algorithm>
#include <vector>

namespace quorvel {

namespace {

// Offsets that assistive technology passes for the caret and for the end of
// the text.
constexpr int kCaretOffset = -2;
constexpr int kEndOffset = -1;

// The text cut into the pieces of one unit, as the starts of its pieces and
// the end of the text: 0, every start in between, the text's length. A piece
// runs up to the next start, so the blanks after a word belong to it; blanks
// before the first word make a piece of their own.
std::vector<int> pieceStarts(const QString &text, QAccessible::TextBoundaryType unit)
{
    const int length = static_cast<int>(text.size());
    std::vector<int> starts{0};
    if (unit == QAccessible::CharBoundary || unit == QAccessible::WordBoundary ||
        unit == QAccessible::SentenceBoundary) {
        const auto type = unit == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                          : unit == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                              : QTextBoundaryFinder::Sentence;
        QTextBoundaryFinder finder(type, text);
        // Every step moves forward and ends at the end of the text, where
        // the finder answers -1: this loop ends.
        for (qsizetype at = finder.toNextBoundary(); at > 0 && at < length; at = finder.toNextBoundary())
            if (unit == QAccessible::CharBoundary || (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
                starts.push_back(static_cast<int>(at));
    }
    // Lines, paragraphs and the whole text: one piece, a one-line box having
    // no breaks.
    if (length > 0)
        starts.push_back(length);
    return starts;
}

enum class Which { Before, At, After };

// The piece before, at or after offset, with its ends; an empty text at the
// near end when there is none. Characters end before the end of the text,
// where the piece at the end is empty; every other unit's last piece takes
// in the end of the text too.
QString pieceAround(const QString &text, int offset, QAccessible::TextBoundaryType unit, Which which, int *start,
                    int *end)
{
    const int length = static_cast<int>(text.size());
    if (offset < 0 || offset > length) {
        *start = *end = -1;
        return {};
    }
    const std::vector<int> starts = pieceStarts(text, unit);
    const int pieces = static_cast<int>(starts.size()) - 1;
    // The piece that holds offset: the last one whose start is not after it.
    int at = static_cast<int>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
    if (offset == length && unit != QAccessible::CharBoundary && pieces > 0)
        at = pieces - 1;
    const int wanted = which == Which::Before ? at - 1 : which == Which::After ? at + 1 : at;
    if (wanted < 0) {
        *start = *end = 0;
        return {};
    }
    if (wanted >= pieces) {
        *start = *end = length;
        return {};
    }
    *start = starts[static_cast<std::size_t>(wanted)];
    *end = starts[static_cast<std::size_t>(wanted) + 1];
    return text.mid(*start, *end - *start);
}

// Qt tells of a box's caret and selection as the box takes the focus, and
// only then that it has the focus: a screen reader that hears of the caret
// first takes the box as entered without a word, and says nothing of it when
// the focus follows. So while a box takes the focus, word of its caret and
// selection is held back and sent after the word of its focus. Qt lets one
// function have every accessibility event before the bridge to assistive
// technology; this is it, and it hands each event on as it stands.
class FocusToldFirst final : public QObject
{
public:
    static void install()
    {
        qApp->installEventFilter(new FocusToldFirst(qApp));
        s_next = QAccessible::installUpdateHandler(&FocusToldFirst::update);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn && qobject_cast<QLineEdit *>(watched)) {
            s_entering = watched;
            // Should no word of the focus come, what was held goes out all
            // the same once this event is done.
            QMetaObject::invokeMethod(this, &FocusToldFirst::release, Qt::QueuedConnection);
        }
        return false;
    }

private:
    using QObject::QObject;

    struct Held {
        QPointer<QObject> object;
        QAccessible::Event type;
        int first; // the caret, or the selection's start
        int last;  // the selection's end
    };

    static void update(QAccessibleEvent *event)
    {
        QObject *object = event->object();
        const QAccessible::Event type = event->type();
        if (object && object == s_entering) {
            if (type == QAccessible::TextCaretMoved) {
                s_held.push_back({object, type, static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition(), 0});
                return;
            }
            if (type == QAccessible::TextSelectionChanged) {
                const auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
                s_held.push_back({object, type, selection->selectionStart(), selection->selectionEnd()});
                return;
            }
        }
        // A change of value from what shows no value (the transfer bar of
        // kit/progresswindow.cpp) tells nothing: the bridge would only warn.
        if (type == QAccessible::ValueChanged) {
            QAccessibleInterface *iface = event->accessibleInterface();
            if (iface && !iface->valueInterface() && iface->role() != QAccessible::ComboBox)
                return;
        }
        handOn(event);
        if (type == QAccessible::Focus && object && object == s_entering)
            release();
    }

    static void release()
    {
        s_entering = nullptr;
        std::vector<Held> held;
        held.swap(s_held);
        for (const Held &h : held) {
            if (!h.object)
                continue;
            if (h.type == QAccessible::TextCaretMoved) {
                QAccessibleTextCursorEvent caret(h.object, h.first);
                handOn(&caret);
            } else {
                QAccessibleTextSelectionEvent selection(h.object, h.first, h.last);
                handOn(&selection);
            }
        }
    }

    // To whoever had the events before, or else to the bridge: with no
    // function installed, Qt hands the event to the bridge itself. A table's
    // model change is left out: Qt has applied it to the table's interface
    // before it came here, it must not be applied twice, and the bridge has
    // nothing to tell of it.
    static void handOn(QAccessibleEvent *event)
    {
        if (s_next) {
            s_next(event);
            return;
        }
        if (event->type() == QAccessible::TableModelChanged)
            return;
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::updateAccessibility(event);
        QAccessible::installUpdateHandler(&FocusToldFirst::update);
    }

    static inline QAccessible::UpdateHandler s_next = nullptr;
    static inline QPointer<QObject> s_entering;
    static inline std::vector<Held> s_held;
};

class EditBoxAccessible final : public QAccessibleWidget,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface
{
public:
    explicit EditBoxAccessible(QLineEdit *edit)
        : QAccessibleWidget(edit, QAccessible::EditableText)
    {
        // The relations Qt's own gives: who listens to the text controls it.
        addControllingSignal(QStringLiteral("textChanged(QString)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    QLineEdit *edit() const { return static_cast<QLineEdit *>(widget()); }

    // What the box shows to a reader: the text, or a mask of it.
    QString shown() const
    {
        switch (edit()->echoMode()) {
        case QLineEdit::Normal:
            return edit()->text();
        case QLineEdit::NoEcho:
            return {};
        default:
            return QString(edit()->text().size(), u'*');
        }
    }

    int resolved(int offset) const
    {
        if (offset == kCaretOffset)
            return cursorPosition();
        if (offset == kEndOffset)
            return characterCount();
        return offset;
    }

    // QAccessibleInterface
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        QString s = t == QAccessible::Value ? shown() : QString();
        if (s.isEmpty())
            s = QAccessibleWidget::text(t);
        if (s.isEmpty() && t == QAccessible::Description)
            s = edit()->placeholderText();
        return s;
    }

    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        if (edit()->isReadOnly())
            return;
        QString candidate = text;
        int pos = 0;
        if (const QValidator *v = edit()->validator(); v && v->validate(candidate, pos) != QValidator::Acceptable)
            return;
        edit()->setText(candidate);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.readOnly = edit()->isReadOnly();
        s.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
        s.selectableText = true;
        return s;
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        if (selectionIndex != 0 || !edit()->hasSelectedText()) {
            *startOffset = *endOffset = cursorPosition();
            return;
        }
        *startOffset = edit()->selectionStart();
        *endOffset = edit()->selectionEnd();
    }

    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }

    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }

    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            edit()->deselect();
    }

    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        const int length = characterCount();
        const int from = std::clamp(resolved(startOffset), 0, length);
        const int to = std::clamp(resolved(endOffset), 0, length);
        edit()->setSelection(from, to - from);
    }

    int cursorPosition() const override { return edit()->cursorPosition(); }

    void setCursorPosition(int position) override
    {
        edit()->setCursorPosition(std::clamp(resolved(position), 0, characterCount()));
    }

    QString text(int startOffset, int endOffset) const override
    {
        const QString s = shown();
        const int length = static_cast<int>(s.size());
        const int from = std::clamp(resolved(startOffset), 0, length);
        const int to = std::clamp(resolved(endOffset), 0, length);
        return from < to ? s.mid(from, to - from) : QString();
    }

    int characterCount() const override { return static_cast<int>(shown().size()); }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override
    {
        return pieceAround(shown(), resolved(offset), boundaryType, Which::Before, startOffset, endOffset);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override
    {
        return pieceAround(shown(), resolved(offset), boundaryType, Which::At, startOffset, endOffset);
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override
    {
        return pieceAround(shown(), resolved(offset), boundaryType, Which::After, startOffset, endOffset);
    }

    // One run over the whole text, and no attributes of its own: the box
    // draws all of its text alike.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        const int length = characterCount();
        const int at = resolved(offset);
        if (at < 0 || at > length) {
            *startOffset = *endOffset = -1;
            return {};
        }
        *startOffset = 0;
        *endOffset = length;
        return {};
    }

    // On the screen: the box's own caret rectangle, moved by how far the
    // character stands from the caret in a layout of the text in the box's
    // font.
    QRect characterRect(int offset) const override
    {
        const QString s = shown();
        const int at = resolved(offset);
        if (at < 0 || at >= s.size())
            return {};
        QTextLayout layout(s, edit()->font());
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const int next = layout.nextCursorPosition(at);
        const qreal left = line.cursorToX(at);
        const qreal right = line.cursorToX(next);
        const qreal caret = line.cursorToX(edit()->cursorPosition());
        const QRect caretRect = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int x = caretRect.center().x() + qRound(std::min(left, right) - caret);
        const QRect local(x, caretRect.top(), std::max(1, qRound(std::abs(right - left))), caretRect.height());
        return {edit()->mapToGlobal(local.topLeft()), local.size()};
    }

    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = edit()->mapFromGlobal(point);
        if (!edit()->rect().contains(local))
            return -1;
        return edit()->cursorPositionAt(local);
    }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        setCursorPosition(endIndex);
        setCursorPosition(startIndex);
    }

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, {}); }

    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }

    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        if (edit()->isReadOnly() || edit()->echoMode() != QLineEdit::Normal)
            return;
        const QString now = edit()->text();
        const int length = static_cast<int>(now.size());
        const int from = std::clamp(resolved(startOffset), 0, length);
        const int to = std::clamp(resolved(endOffset), from, length);
        edit()->setText(QString(now).replace(from, to - from, text));
    }
};

QAccessibleInterface *editBoxInterface(const QString &className, QObject *object)
{
    auto *edit = qobject_cast<QLineEdit *>(object);
    if (!edit || className != QLatin1String("QLineEdit"))
        return nullptr;
    return new EditBoxAccessible(edit);
}

} // namespace

void installEditBoxAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&editBoxInterface);
    FocusToldFirst::install();
}

} // namespace quorvel
