// The About box: a frameless speech balloon with the program's version, the maker's product
// page and support forum, and the legal notice. Shown modally from the tray, and without
// modality as the splash at start-up. A click on a link opens it; a click anywhere else,
// Escape or Enter closes the box.
#pragma once

#include <QPainterPath>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QEventLoop;
class QLabel;

namespace kesto::configurator {

class TfmAbout : public QWidget {
    Q_OBJECT
public:
    // Opens an address; QDesktopServices::openUrl unless replaced (tests).
    using TLinkOpener = std::function<void(const QUrl &)>;

    static constexpr int BoxWidth = 410;
    static constexpr int BoxHeight = 310;
    static constexpr int CornerRadius = 25;
    static constexpr int TailIndent = 20;  // from the left edge to the tail's tip
    static constexpr int TailHeight = 40;  // below the body
    static constexpr int TailWidth = 46;   // where the tail meets the body

    // The link labels stay empty until the addresses are set.
    explicit TfmAbout(QWidget *parent = nullptr);
    TfmAbout(const QUrl &productPage, const QUrl &forum, QWidget *parent = nullptr);

    void SetProductPage(const QUrl &address);
    void SetForum(const QUrl &address);
    void SetLinkOpener(TLinkOpener opener);

    // Shows the box application-modal and returns once it is hidden.
    void ShowModal();

    // The balloon of a box of Size: body with rounded corners and the tail at the bottom left.
    static QPainterPath BalloonPath(const QSize &size);

Q_SIGNALS:
    // The box was hidden by a click, Escape or Enter.
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CloseBox();
    void OpenLink(const QLabel *label);

    QLabel *lblVersion = nullptr;
    QLabel *lblProdPage = nullptr;
    QLabel *lblForum = nullptr;
    QUrl FProductPage;
    QUrl FForum;
    TLinkOpener FOpener;
    QEventLoop *FModalLoop = nullptr;
};

} // namespace kesto::configurator
