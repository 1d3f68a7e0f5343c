// Keys and the mouse wheel of the main window, as a table of bindings
// dispatched by one function. The table holds the keys that exist so far:
// navigation, open, close, and the sizing commands.
#pragma once

#include <QObject>
#include <functional>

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
    vcEscape,
    vcClose,
    vcZoomIn,  // only while "放大" is enabled
    vcZoomOut,
    vcActualSize,
    vcBestFit,
    vcFitWidth,
    vcFitHeight,
};

// Which modifier states a binding accepts (Shift, Alt and Ctrl are looked at;
// the keypad flag is not).
enum TModSpec : int { msAny, msNone, msShift, msCtrl, msNotAlt, msAlt, msNoneOrCtrl };

struct TKeyBinding {
    int key;  // Qt::Key
    TModSpec mods;
    TViewCommand command;
};

// The command bound to a key with the given modifiers (vcNone when unbound).
TViewCommand LookupKeyCommand(int key, Qt::KeyboardModifiers mods);

class TViewerInput : public QObject {
    Q_OBJECT

public:
    // Wheel actions closer than this to the previous one are ignored.
    static constexpr qint64 kWheelGapMs = 20;

    TViewerInput(TViewerCore *core, TZoomCommands *zoom, TImageCC *canvas, QObject *parent = nullptr);

    // The window's part: the open dialog, Esc, closing.
    std::function<void()> openDialog;
    std::function<void()> escape;
    std::function<void()> closeWindow;
    // "WheelAct": 0 the wheel changes picture, 1 it zooms.
    int WheelAct = 0;

    // True when the key was bound.
    bool KeyDown(int key, Qt::KeyboardModifiers mods);
    void Execute(TViewCommand command);
    // angleDelta().y() of a wheel event and the time in ms; true when handled.
    bool Wheel(int deltaY, Qt::KeyboardModifiers mods, qint64 nowMs);

private:
    void arrow(int dx, int dy, int navigationTag);

    TViewerCore *core_;
    TZoomCommands *zoom_;
    TImageCC *canvas_;
    int wheelAccum_ = 0;
    qint64 lastWheelMs_ = -1;
};
