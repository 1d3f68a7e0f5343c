// Keys and the mouse wheel of the main window, as a table of bindings
// dispatched by one function. Menu items show the keys as labels only: every
// key goes through this table, so it works the same whichever widget of the
// window has the focus.
#pragma once

#include <QObject>
#include <functional>

#include "view/LaterCommands.h"

class TDeferredActions;
class TImageCC;
class TViewerCore;
class TZoomCommands;

enum TViewCommand : int {
    vcNone,
    vcPrevious,
    vcNext,
    vcFirst,
    vcLast,
    vcArrowLeft,  // scroll the picture when it is larger than the canvas, else navigate
    vcArrowRight,
    vcArrowUp,
    vcArrowDown,
    vcOpen,
    vcEnter,       // the double-click routine with the window as sender
    vcEscape,      // the double-click routine with the exit item as sender
    vcClose,
    vcFullScreen,  // enter full screen, or leave it
    vcZoomIn,      // only while "放大" is enabled
    vcZoomOut,
    vcActualSize,
    vcBestFit,
    vcFitWidth,
    vcFitHeight,
    vcRotate,  // argument: the rotation tag 1..5
    vcDelete,  // argument: a TLaterCommand; only while the strip's delete button is enabled
    vcLater,   // argument: a TLaterCommand
    vcAbout,
    vcCount
};

// Which modifier states a binding accepts (Shift, Alt and Ctrl are looked at;
// the keypad flag is not).
enum TModSpec : int { msAny, msNone, msShift, msCtrl, msNotAlt, msAlt, msNoneOrCtrl, msCtrlAlt };

struct TKeyBinding {
    int key;  // Qt::Key
    TModSpec mods;
    TViewCommand command;
    int arg = -1;  // -1: the command's own argument
    // Held down, the key acts again on each repeat. Commands that write files,
    // open windows or switch modes act once per press.
    bool repeats = false;
};

struct TKeyCommand {
    TViewCommand command = vcNone;
    int arg = -1;
    bool repeats = false;
};

// The binding of a key with the given modifiers (command vcNone when unbound).
TKeyCommand LookupKey(int key, Qt::KeyboardModifiers mods);
TViewCommand LookupKeyCommand(int key, Qt::KeyboardModifiers mods);

// The digit key of the main keyboard row for a native scan code of the X
// keyboard (X11 and Wayland both report XKB keycodes: "1" is 10 .. "0" is 19),
// as Qt::Key_0..Key_9; 0 for any other code. With Shift, Qt reports the
// layout's symbol ("!" for Shift+1 on a US layout, "§" for Shift+3 on a German
// one), while the bindings name the digit.
int PhysicalDigitKey(quint32 nativeScanCode);

class TViewerInput : public QObject {
    Q_OBJECT

public:
    // Wheel actions closer than this to the previous one are ignored.
    static constexpr qint64 kWheelGapMs = 20;

    TViewerInput(TViewerCore *core, TZoomCommands *zoom, TImageCC *canvas, QObject *parent = nullptr);

    // The window's part. Unset actions do nothing.
    std::function<void()> openDialog;
    std::function<void()> enter;
    std::function<void()> escape;
    std::function<void()> closeWindow;
    std::function<void()> fullScreen;
    std::function<void(int tag)> rotate;
    std::function<void()> about;
    // Commands done elsewhere, and whether the strip's delete button is enabled.
    std::function<void(TLaterCommand)> later;
    std::function<bool()> deleteEnabled;
    // "WheelAct": 0 the wheel changes picture, 1 it zooms.
    int WheelAct = 0;

    // Navigation keys pressed while the picture is modified run from this
    // timer after the key is released (see KeyUp).
    void SetDeferredActions(TDeferredActions *timer1) { timer1_ = timer1; }
    // Scan codes are XKB keycodes (set from the platform; tests may set it).
    void SetXkbScanCodes(bool on) { xkbScanCodes_ = on; }

    // True when the key is bound (the event is then consumed).
    bool KeyDown(int key, Qt::KeyboardModifiers mods, quint32 nativeScanCode = 0, bool autoRepeat = false);
    // Only a real release counts: X11 delivers a release before each repeat.
    bool KeyUp(int key, Qt::KeyboardModifiers mods, quint32 nativeScanCode = 0, bool autoRepeat = false);
    // Timer1 tag 2: runs the key stored by KeyUp.
    void RunDeferredKey();
    // `arg` -1: the command's own argument (see the command table).
    void Execute(TViewCommand command, int arg = -1);
    // angleDelta().y() of a wheel event and a monotonic time in ms; true when handled.
    bool Wheel(int deltaY, Qt::KeyboardModifiers mods, qint64 nowMs);

    // The binding a key event resolves to: with Shift, a main-row digit key by
    // its place first, then the key Qt reports.
    TKeyCommand Resolve(int key, Qt::KeyboardModifiers mods, quint32 nativeScanCode) const;
    // An arrow key would scroll the picture rather than change it.
    bool ArrowScrolls() const;

private:
    using THandler = void (TViewerInput::*)(int arg);
    struct TCommandRow {
        THandler handler;
        int arg;
    };
    static const TCommandRow kCommands[vcCount];

    bool deferred(const TKeyCommand &c) const;
    void navigate(int tag);
    void arrowLeft(int);
    void arrowRight(int);
    void arrowUp(int);
    void arrowDown(int);
    void arrow(int dx, int dy, int navigationTag);
    void nothing(int) {}
    void open(int);
    void enterKey(int);
    void escapeKey(int);
    void close(int);
    void toggleFullScreen(int);
    void zoomKey(int zoomIn);
    void sizeCommand(int tag);
    void rotateCommand(int tag);
    void deleteCommand(int laterCommand);
    void laterCommand(int laterCommand);
    void aboutBox(int);

    TViewerCore *core_;
    TZoomCommands *zoom_;
    TImageCC *canvas_;
    TDeferredActions *timer1_ = nullptr;
    bool xkbScanCodes_ = false;
    TKeyCommand deferredKey_;
    int wheelAccum_ = 0;
    qint64 lastWheelMs_ = -1;
};
