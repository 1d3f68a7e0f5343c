// TBitmapButton: a button drawn only from one picture that holds its looks
// side by side in GlyphCount equal cells: 0 normal, 1 hot (pointer over it),
// 2 pressed (also the latched Down look), 3 disabled. It never takes the
// keyboard focus, so the main window's keys keep working after a click.
//
// A picture without alpha (BMP and the like) uses fuchsia (255, 0, 255) as its
// transparent colour; a picture with alpha (PNG, or a glyph strip rendered
// from SVG) is drawn as it is. Only the selected cell is ever drawn.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class TBitmapButton : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCreatedWidth = 44;
    static constexpr int kCreatedHeight = 20;
    static constexpr int kDefaultGlyphCount = 4;
    enum TCell : int { cellNormal = 0, cellHot = 1, cellPressed = 2, cellDisabled = 3 };

    explicit TBitmapButton(QWidget *parent = nullptr);

    // The tool tip.
    QString Hint() const { return toolTip(); }
    void SetHint(const QString &hint) { setToolTip(hint); }

    // Sized to one cell of the picture.
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);

    // Without it the button first fills its area with the window colour.
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on);

    // Cells in the picture; 0 and below are stored as 1.
    int GlyphCount() const { return glyphCount_; }
    void SetGlyphCount(int count);

    // The picture is copied. `hasAlpha` false: fuchsia pixels become transparent.
    const QPixmap &Picture() const { return picture_; }
    bool PictureHasAlpha() const { return hasAlpha_; }
    void SetPicture(const QPixmap &picture, bool hasAlpha);
    // Reads a picture file; the alpha rule follows the file's format (PNG
    // draws with its alpha, anything else with the fuchsia key). False when unreadable.
    bool LoadPicture(const QString &file);
    // A glyph strip from SVG (a file or a resource ":/glyphs/..."), `logicalSize`
    // in device-independent pixels, rendered for the button's device pixel
    // ratio and again whenever that ratio changes. False when unreadable.
    bool LoadSvgPicture(const QString &file, QSize logicalSize);

    // A dashed rectangle round the button (a layout aid).
    bool ShowLine() const { return showLine_; }
    void SetShowLine(bool on);

    // The latched pressed look.
    bool Down() const { return down_; }
    void SetDown(bool on);

    bool Hot() const { return hot_; }
    // Width of one cell in device-independent pixels (0 when the picture is
    // narrower than GlyphCount).
    int CellWidth() const;
    // The cell drawn now, or -1 when nothing is drawn.
    int VisibleCell() const;

signals:
    void clicked();
    void doubleClicked();
    void mouseEnter();
    void mouseLeave();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // State changes only act on an enabled button with a picture of at least three cells.
    bool reacts() const;
    void applyAutoSize();
    void renderSvg();

    QPixmap picture_;
    bool hasAlpha_ = false;
    bool autoSize_ = false;
    bool transparent_ = false;
    bool showLine_ = false;
    bool down_ = false;
    bool hot_ = false;
    bool pressed_ = false;  // a left press started on the button
    int glyphCount_ = kDefaultGlyphCount;
    int glyph_ = cellNormal;  // the current cell while enabled and not Down
    QString svgFile_;
    QSize svgSize_;
    qreal svgRatio_ = 0;
};
