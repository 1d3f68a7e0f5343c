#include "fileops/PropertyPanel.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "browse/ViewerCore.h"
#include "fileops/PropertyText.h"

TPropertyPanel::TPropertyPanel(TViewerCore *core, QWidget *parent) : QDockWidget(parent), core_(core) {
    setObjectName(QStringLiteral("PanelProperty"));
    setFeatures(QDockWidget::NoDockWidgetFeatures);
    setAllowedAreas(Qt::RightDockWidgetArea);
    // The panel has its own caption strip: the dock's title bar stays empty.
    setTitleBarWidget(new QWidget(this));
    setFixedWidth(kWidth);
    setFocusPolicy(Qt::NoFocus);

    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *caption = new QWidget(body);
    caption->setFixedHeight(kCaptionHeight);
    auto *captionRow = new QHBoxLayout(caption);
    captionRow->setContentsMargins(0, 0, 2, 0);
    captionRow->setSpacing(0);
    captionRow->addWidget(new QLabel(QStringLiteral(" EXIF 照片信息"), caption), 1);
    close_ = new QToolButton(caption);
    close_->setText(QStringLiteral("X"));
    close_->setToolTip(QStringLiteral("关闭 EXIF"));
    close_->setAutoRaise(true);
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setFixedSize(kCaptionHeight, kCaptionHeight);
    captionRow->addWidget(close_);
    connect(close_, &QToolButton::clicked, this, &TPropertyPanel::Toggle);
    column->addWidget(caption);

    grid_ = new QTableWidget(1, 2, body);
    grid_->setObjectName(QStringLiteral("GridExif"));
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    grid_->verticalHeader()->setMinimumSectionSize(1);
    grid_->setColumnWidth(0, kNameColumnWidth);
    grid_->setColumnWidth(1, kValueColumnWidth);
    grid_->setShowGrid(true);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    grid_->viewport()->installEventFilter(this);
    column->addWidget(grid_, 1);

    gpsStrip_ = new QFrame(body);
    gpsStrip_->setFixedHeight(kGpsHeight);
    gpsStrip_->setCursor(Qt::PointingHandCursor);
    gpsStrip_->setToolTip(QStringLiteral("GPS定位查看Google卫星地图"));
    auto *gpsRow = new QHBoxLayout(gpsStrip_);
    gpsRow->setContentsMargins(0, 0, 0, 0);
    gpsLabel_ = new QLabel(QStringLiteral("GPS定位Google地图"), gpsStrip_);
    gpsLabel_->setObjectName(QStringLiteral("lblGPSPos"));
    QFont bold = gpsLabel_->font();
    bold.setBold(true);
    gpsLabel_->setFont(bold);
    gpsLabel_->setAlignment(Qt::AlignCenter);
    gpsLabel_->setToolTip(gpsStrip_->toolTip());
    gpsRow->addWidget(gpsLabel_);
    gpsStrip_->installEventFilter(this);
    gpsLabel_->installEventFilter(this);
    gpsStrip_->hide();
    column->addWidget(gpsStrip_);
    setWidget(body);

    setVisible(false);
}

void TPropertyPanel::Toggle() { SetShown(!shown_); }

void TPropertyPanel::SetShown(bool shown) {
    const bool changed = shown != shown_;
    shown_ = shown;
    setVisible(shown);
    Refresh();
    if (changed) emit ShownChanged(shown);
}

void TPropertyPanel::Refresh() {
    if (!shown_) return;
    const QString path = core_->ShownPath();
    const std::optional<PropertyText::TFileFacts> facts =
        path.isEmpty() ? std::nullopt : PropertyText::ReadFileFacts(path);
    if (!facts) {
        // The file is gone: no rows; the GPS strip stays as it was.
        setRows({});
        return;
    }
    QString text = PropertyText::FileRows(path, *facts, core_->SourceWidth(), core_->SourceHeight());
    const QString exif = PropertyText::ReadExifText(path, gps_);
    if (!exif.isEmpty()) text += QStringLiteral("\r\n") + exif;
    setRows(PropertyText::SplitRows(text));
    // Only a position that makes a map address offers the map.
    gpsStrip_->setVisible(!PropertyText::MapUrl(gps_).isEmpty());
}

void TPropertyPanel::setRows(const QList<QPair<QString, QString>> &rows) {
    grid_->clearContents();
    // Fewer than two rows: one blank row.
    if (rows.size() < 2) {
        grid_->setRowCount(1);
        return;
    }
    grid_->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        for (int c = 0; c < 2; ++c) {
            const QString &text = c == 0 ? rows[i].first : rows[i].second;
            auto *item = new QTableWidgetItem(text);
            // The value column is wider than the panel: the whole text on hover.
            item->setToolTip(text);
            item->setFlags(Qt::ItemIsEnabled);
            grid_->setItem(i, c, item);
        }
    }
    grid_->scrollToTop();
}

QStringList TPropertyPanel::Rows() const {
    QStringList out;
    for (int r = 0; r < grid_->rowCount(); ++r) {
        const QTableWidgetItem *n = grid_->item(r, 0), *v = grid_->item(r, 1);
        out << (n ? n->text() : QString()) + u'=' + (v ? v->text() : QString());
    }
    return out;
}

void TPropertyPanel::OpenMap() {
    const QUrl url = PropertyText::MapUrl(gps_);
    if (url.isEmpty()) return;
    // Failures (no browser) are the desktop's to report.
    QDesktopServices::openUrl(url);
}

bool TPropertyPanel::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == gpsStrip_ || watched == gpsLabel_) && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) OpenMap();
        return true;
    }
    if (watched == grid_->viewport() && event->type() == QEvent::Wheel) {
        // Rows to scroll: the grid scrolls. Otherwise the wheel acts as over the picture.
        if (grid_->verticalScrollBar()->maximum() > 0) return false;
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (forwardWheel && forwardWheel(wheel)) return true;
    }
    return QDockWidget::eventFilter(watched, event);
}

void TPropertyPanel::wheelEvent(QWheelEvent *event) {
    if (forwardWheel && forwardWheel(event))
        event->accept();
    else
        QDockWidget::wheelEvent(event);
}
