#include "RufflePlayer.h"

#include <QUrlQuery>
#include <QVariantMap>
#include <QWebEngineView>

#include "FlashHost.h"
#include "flash/SwfTimeline.h"

namespace {

constexpr int kPollMs = 100;

int nextId() {
    static int id = 0;
    return ++id;
}

const char *qualityName(int q) {
    switch (q) {
    case IFlashPlayer::fqHigh: return "high";
    case IFlashPlayer::fqAutoLow: return "medium";
    default: return "low";
    }
}

}  // namespace

TRufflePlayer::TRufflePlayer(TFlashHost *host, QWidget *parent) : host_(host), id_(nextId()) {
    view_ = new QWebEngineView(parent);
    view_->setContextMenuPolicy(Qt::NoContextMenu);  // the frame's own menu shows instead
    view_->setAcceptDrops(false);
    auto *page = new TContainedPage(host_, view_);
    page->setBackgroundColor(Qt::white);
    view_->setPage(page);
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok) return;
        pageReady_ = true;
        const QStringList scripts = std::exchange(queued_, {});
        for (const QString &s : scripts) run(s);
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        pageReady_ = false;
        pollTimer_.stop();
        if (Died) Died();
    });
    host_->Server().SetMovieSource(id_, [this](const QString &query) { return movieBytes(query); });
    view_->load(host_->PageUrl());

    pollTimer_.setInterval(kPollMs);
    connect(&pollTimer_, &QTimer::timeout, this, &TRufflePlayer::poll);
}

TRufflePlayer::~TRufflePlayer() {
    host_->Server().RemoveMovieSource(id_);
    delete view_.data();
}

QWidget *TRufflePlayer::Widget() { return view_; }

QByteArray TRufflePlayer::movieBytes(const QString &query) const {
    const QUrlQuery q(query);
    const int start = q.queryItemValue(QStringLiteral("f")).toInt();
    const bool play = q.queryItemValue(QStringLiteral("p")) != QLatin1String("0");
    if (!markable_) return bytes_;
    const QByteArray marked = SwfTimeline::Mark(bytes_, start, play);
    return marked.isEmpty() ? bytes_ : marked;
}

void TRufflePlayer::run(const QString &script) {
    if (!view_) return;
    if (!pageReady_) {
        queued_ << script;
        return;
    }
    if (qEnvironmentVariableIsSet("VELA_FLASH_TRACE")) qInfo("velaflash: run %s", qPrintable(script));
    view_->page()->runJavaScript(script);
}

void TRufflePlayer::SetMovie(const QString &name, const QByteArray &bytes) {
    movie_ = name;
    bytes_ = bytes;
    markable_ = SwfTimeline::Inspect(bytes).markable;
    total_ = 0;
    frame_ = 0;
    playing_ = true;
    seekFrame_ = -1;
    configure();
    run(QStringLiteral("vela.load('movie/%1', %2)").arg(id_).arg(markable_ ? "true" : "false"));
    pollTimer_.start();
}

void TRufflePlayer::SetFrameNum(int frame) {
    if (frame < 0) return;
    // The slider runs to TotalFrames, one past the last frame.
    if (total_ > 0) frame = qMin(frame, total_ - 1);
    frame_ = frame;
    playing_ = false;
    // Play() may follow at once: the jump waits for this turn of the event loop.
    const bool first = seekFrame_ < 0;
    seekFrame_ = frame;
    seekPlay_ = false;
    if (first)
        QMetaObject::invokeMethod(this, [this] {
            if (seekFrame_ < 0) return;
            run(QStringLiteral("vela.seek(%1, %2)").arg(seekFrame_).arg(seekPlay_ ? "true" : "false"));
            seekFrame_ = -1;
        }, Qt::QueuedConnection);
}

void TRufflePlayer::Play() {
    playing_ = true;
    if (seekFrame_ >= 0) {
        seekPlay_ = true;
        return;
    }
    run(QStringLiteral("vela.play()"));
}

void TRufflePlayer::Stop() {
    playing_ = false;
    if (seekFrame_ >= 0) {
        seekPlay_ = false;
        return;
    }
    run(QStringLiteral("vela.pause()"));
}

void TRufflePlayer::SetQuality(int quality) {
    quality_ = quality;
    configureSoon();
}

void TRufflePlayer::SetScaleMode(int mode) {
    scale_ = mode == fsExactFit ? fsExactFit : fsShowAll;
    configureSoon();
}

void TRufflePlayer::configure() {
    run(QStringLiteral("vela.configure('%1', '%2')")
            .arg(QLatin1String(qualityName(quality_)),
                 scale_ == fsExactFit ? QStringLiteral("exactFit") : QStringLiteral("showAll")));
}

// Each change reloads the movie: changes made together (a zoom item that also
// leaves stretch) reload it once.
void TRufflePlayer::configureSoon() {
    if (configurePending_) return;
    configurePending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        configurePending_ = false;
        configure();
    }, Qt::QueuedConnection);
}

void TRufflePlayer::Zoom(int percent) { run(QStringLiteral("vela.zoom(%1)").arg(qMax(0, percent))); }

void TRufflePlayer::Focus() {
    if (!view_) return;
    view_->setFocus();
    run(QStringLiteral("vela.focus()"));
}

void TRufflePlayer::poll() {
    if (!pageReady_ || pollOut_ || !view_) return;
    pollOut_ = true;
    QPointer<TRufflePlayer> self(this);
    view_->page()->runJavaScript(QStringLiteral("vela.state()"), [self](const QVariant &v) {
        if (!self) return;
        self->pollOut_ = false;
        const QVariantMap m = v.toMap();
        if (qEnvironmentVariableIsSet("VELA_FLASH_TRACE")) qInfo() << "velaflash: state" << m;
        if (m.isEmpty() || self->seekFrame_ >= 0) return;
        const int total = qMax(0, m.value(QStringLiteral("total")).toInt());
        const int frame = qBound(0, m.value(QStringLiteral("frame")).toInt(), qMax(0, total - 1));
        const bool playing = m.value(QStringLiteral("playing")).toBool();
        if (total == self->total_ && frame == self->frame_ && playing == self->playing_) return;
        self->total_ = total;
        self->frame_ = frame;
        self->playing_ = playing;
        if (self->StateChanged) self->StateChanged();
    });
}
