// The first picture's decode, begun before the toolkit is up.
//
// Starting Qt (display connection, fonts, plugins, the window) takes about as
// long as decoding a photo for the screen. When the viewer is started on one
// picture file and no other viewer is listening to take the request over, the
// codec library is bound and the picture decoded on a thread of their own
// while Qt starts; the load then takes the result from the preloader it was
// decoded into, as if the picture had been decoded ahead.
//
// The decode is for the X screen's size in pixels, the bound the viewer uses
// for a reduced picture. Where that guess is wrong (several monitors, another
// platform) the load finds no result for its own bound and decodes as usual:
// the only loss is the work done early.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/ViewerSettings.h"

class TPreloader;

class TStartDecode {
public:
    TStartDecode() = default;
    ~TStartDecode();  // waits for the binding step
    TStartDecode(const TStartDecode &) = delete;
    TStartDecode &operator=(const TStartDecode &) = delete;

    // Begins when `args` (the program's arguments without the program) are
    // exactly one picture file (or a picture with the archiver's "/config" or
    // "/h" form), `bound` is not empty and nobody listens on `socketPath`.
    // Binds the library at `libraryPath` against `digest` first and gives it
    // the display's colour profile (empty: sRGB).
    void Begin(const QStringList &args, QSize bound, const QString &socketPath,
               const QString &libraryPath, const std::string &digest, const QByteArray &displayProfile = {});
    // The same in two steps, so that the binding overlaps reading the screen:
    // the library is bound at once, and the decode waits for SetScreen (an
    // empty size: no decode).
    void BeginBinding(const QStringList &args, const QString &socketPath, const QString &libraryPath,
                      const std::string &digest);
    void SetScreen(QSize size, const QByteArray &displayProfile);
    bool Started() const { return started_; }
    // Waits until the library is bound (or failed to bind). Call before the
    // program binds it itself: the binding is not shared between threads.
    void WaitBound();
    // The preloader that holds (or is decoding) the picture; empty when the
    // decode did not begin or the library could not be bound.
    std::unique_ptr<TPreloader> TakePreloader();

    // The default screen of the X display named by DISPLAY: its size in
    // pixels and its colour profile (the root window's _ICC_PROFILE, as
    // colour managers set it); empty without a display (or on another platform).
    struct XScreen {
        QSize size;
        QByteArray iccProfile;
        bool scaled = false;  // Qt will scale windows (Xft.dpi other than 96, or its own variables)
    };
    static XScreen ReadXScreen();
    // The canvas the main window will have, from its stored settings: its
    // size less the strip below the picture, on a screen of `screen` device
    // pixels. Empty when that can't be told before the window is up (a
    // maximised window, a scaled screen): the start decode then fits the
    // screen. A decode for this size is shown without a second scaling; a
    // wrong guess costs a scaling (canvas smaller) or a second decode
    // (canvas larger, see TViewerCore::DecodeBound).
    static QSize PredictCanvas(const TMainWindowSettings &settings, QSize screen, bool scaled);
    // Where the settings file is, without Qt's application object (which the
    // start decode runs before): $XDG_CONFIG_HOME or ~/.config.
    static QString SettingsFileGuess();
    // Whether a process accepts connections on the local socket `path`.
    static bool SomeoneListens(const QString &path);
    // The folder of the running program, without Qt.
    static QString ProgramFolder();

private:
    bool started_ = false;
    bool bound_ = false;
    std::mutex screenMu_;
    std::condition_variable screenCv_;
    bool screenKnown_ = false;
    QSize screenSize_;
    QByteArray screenProfile_;
    std::unique_ptr<TPreloader> preloader_;
    std::thread binder_;
};
