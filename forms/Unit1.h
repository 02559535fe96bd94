#pragma once

#include "kit/ownerdrawmenu.h"
#include "rates/earlydownload.h"

#include <QMainWindow>
#include <QRect>
#include <QString>

#include <memory>
#include <string>

namespace Ui {
class TForm1;
}
namespace rates {
class DownloadDestination;
}

namespace quorvel {

class TForm1;
extern TForm1 *Form1;
// Drawn once per run by FormCreate; only the menu's drawing reads it.
extern float colordraw;

// The converter window, the program's main window.
class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    // ratesDownload: the start-up download begun before the window, which
    // FormCreate collects instead of downloading; null, FormCreate begins one.
    explicit TForm1(std::unique_ptr<rates::EarlyDownload> ratesDownload = nullptr, QWidget *parent = nullptr);
    ~TForm1() override;

    Ui::TForm1 *ui; // the controls, by their stored names

    // Handlers
    void FormCreate(QObject *Sender);
    void ComboBox1Select(QObject *Sender);
    void JvXPButton1Click(QObject *Sender);
    void JvXPButton2Click(QObject *Sender);
    void About1Click(QObject *Sender);
    void Reference1Click(QObject *Sender);
    void N1Click(QObject *Sender);
    void About1AdvancedDrawItem(TMenuItem *Sender, TCanvas &ACanvas, QRect ARect, TOwnerDrawState State);

    // The owner-drawn menu bar and its three items.
    TMainMenu *MainMenu1 = nullptr;
    TMenuItem *About1 = nullptr;
    TMenuItem *Reference1 = nullptr;
    TMenuItem *N1 = nullptr;

    // Operations
    void thechange();
    void dodownload(const QString &address, const std::string &filePath);
    void DownloadHTTP(const QString &address, rates::DownloadDestination &out, int port);
    // cause: the address and why it failed, for standard error.
    void downloadFailed(const QString &cause);
    std::string LoadFile(const std::string &filePath);
    std::string getspecfromstrxml(const std::string &code, const std::string &feed);
    bool BrowseURL(const QString &url);

    // Benchmarks only: write "painted " and the rate label's text on a line
    // of standard output once the window has first been painted.
    void reportFirstPaint();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect designedOuter() const;
    QRect designedOuter(QSize frameExtra) const;

    std::unique_ptr<rates::EarlyDownload> m_ratesDownload;
    bool m_reportPaint = false;
    double m_ratio = 1.0; // the text height over the design's
    QRect m_designedOuter; // as the window was created
    bool m_placed = false;
    bool m_framePlaced = false;
};

} // namespace quorvel
