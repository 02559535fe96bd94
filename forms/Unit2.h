#pragma once

#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>

namespace Ui {
class TForm2;
}

namespace quorvel {

class TForm2;
extern TForm2 *Form2;
// Drawn once per run by FormCreate; a draw of 1 opens the window at start-up.
extern float newsdraw;
// 1 while the news start page is to be loaded at the window's next activation.
extern std::uint8_t startpending;

// The system's millisecond tick counter: 32 bits, wrapping to 0 after 2^32 ms.
std::uint32_t tickCount();
// Whether a wait that began at tick start has lasted more than n ms at tick
// now. The counter may have wrapped in between; the elapsed time is taken
// modulo 2^32.
bool waitIsOver(std::uint32_t start, std::uint32_t now, std::int32_t n);

// The news window.
class TForm2 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    Ui::TForm2 *ui; // the controls, by their stored names
    QTimer *Timer1;

    // Handlers
    void FormCreate(QObject *Sender);
    void FormActivate(QObject *Sender);
    void FormCloseQuery(QObject *Sender, bool &CanClose);
    void Timer1Timer(QObject *Sender);
    void Button1Click(QObject *Sender);
    void JvXPButton1Click(QObject *Sender);
    void JvXPButton2Click(QObject *Sender);
    void JvXPButton3Click(QObject *Sender);
    void JvXPButton4Click(QObject *Sender);
    void JvXPButton5Click(QObject *Sender);
    void WebBrowser1CommandStateChange(int Command, bool Enable);
    void WebBrowser1DocumentComplete();

    // Operations
    void creashow();
    void pause(std::int32_t n);
    void magnus();

    void setVisible(bool visible) override;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    enum Border { ToolBorder = 0, SingleBorder = 1 };

    std::array<QWidget *, 6> navigationBar() const;
    void restoreCompactLayout();
    void restoreCompactFrame();
    void applyMagnifiedLayout();
    void fitMagnifiedBrowser();
    void setBorder(Border border);
    QMargins frameMargins();
    QSize frameExtra();
    void placeOuter(QPoint outer);
    void setOuterWindowWidth(int width);
    void setOuterWindowHeight(int height);
    int scaled(int designed) const;

    double m_ratio = 1.0; // the text height over the design's
    Border m_border = ToolBorder;
    QMargins m_frameMargins[2];
    // Where the outer frame was last placed; the window system reports it late.
    QPoint m_outerPos;
    bool m_placedWithoutFrame = false;
    // Magnified where the window cannot place itself: the compositor was
    // asked to maximise it.
    bool m_maximised = false;
    // Restored from maximised while shown: the compact size waits for the
    // window to be hidden.
    bool m_compactSizePending = false;
};

} // namespace quorvel
