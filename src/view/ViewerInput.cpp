#include "view/ViewerInput.h"

#include "browse/DeferredActions.h"
#include "browse/Navigation.h"
#include "browse/ViewerCore.h"
#include "controls/ImageCC.h"
#include "view/ZoomCommands.h"

namespace {

constexpr int lc(TLaterCommand c) { return int(c); }

// Rotation tags: 1 counter-clockwise, 2 half turn, 3 clockwise, 4 mirror left-right, 5 top-bottom.
const TKeyBinding kKeyTable[] = {
    {Qt::Key_Backspace, msAny, vcPrevious, -1, true},
    {Qt::Key_PageUp, msAny, vcPrevious, -1, true},
    {Qt::Key_Space, msAny, vcNext, -1, true},
    {Qt::Key_PageDown, msAny, vcNext, -1, true},
    {Qt::Key_Home, msAny, vcFirst},
    {Qt::Key_End, msAny, vcLast},
    {Qt::Key_Return, msAny, vcEnter},
    {Qt::Key_Enter, msAny, vcEnter},  // keypad Enter
    {Qt::Key_Escape, msAny, vcEscape},
    {Qt::Key_Right, msAlt, vcFitWidth},
    {Qt::Key_Down, msAlt, vcFitHeight},
    {Qt::Key_Left, msNotAlt, vcArrowLeft, -1, true},
    {Qt::Key_Right, msNotAlt, vcArrowRight, -1, true},
    {Qt::Key_Up, msNotAlt, vcArrowUp, -1, true},
    {Qt::Key_Down, msNotAlt, vcArrowDown, -1, true},
    {Qt::Key_Delete, msNone, vcDelete, lc(TLaterCommand::MoveToTrash)},
    {Qt::Key_Delete, msShift, vcDelete, lc(TLaterCommand::DeleteForGood)},
    {Qt::Key_C, msCtrlAlt, vcLater, lc(TLaterCommand::CopyTo)},
    {Qt::Key_M, msCtrlAlt, vcLater, lc(TLaterCommand::MoveTo)},
    {Qt::Key_F, msCtrl, vcFullScreen},
    {Qt::Key_O, msCtrl, vcOpen},
    {Qt::Key_Q, msAny, vcClose},
    {Qt::Key_S, msCtrl, vcLater, lc(TLaterCommand::Save)},
    {Qt::Key_S, msCtrlAlt, vcLater, lc(TLaterCommand::SaveAs)},
    {Qt::Key_L, msCtrl, vcRotate, 1},
    {Qt::Key_R, msCtrl, vcRotate, 3},
    {Qt::Key_1, msShift, vcRotate, 1},
    {Qt::Key_2, msShift, vcRotate, 3},
    {Qt::Key_3, msShift, vcRotate, 2},
    {Qt::Key_4, msShift, vcRotate, 4},
    {Qt::Key_5, msShift, vcRotate, 5},
    // The same keys as a US layout reports them with Shift (other layouts are
    // matched by the physical key, see PhysicalDigitKey).
    {Qt::Key_Exclam, msShift, vcRotate, 1},
    {Qt::Key_At, msShift, vcRotate, 3},
    {Qt::Key_NumberSign, msShift, vcRotate, 2},
    {Qt::Key_Dollar, msShift, vcRotate, 4},
    {Qt::Key_Percent, msShift, vcRotate, 5},
    {Qt::Key_Plus, msAny, vcZoomIn, -1, true},  // keypad + and Shift with the =+ key
    {Qt::Key_Equal, msAny, vcZoomIn, -1, true},
    {Qt::Key_Minus, msAny, vcZoomOut, -1, true},  // keypad - and the -_ key
    {Qt::Key_Underscore, msAny, vcZoomOut, -1, true},
    {Qt::Key_Slash, msCtrl, vcActualSize},
    {Qt::Key_Backslash, msNoneOrCtrl, vcBestFit},
    {Qt::Key_Bar, msShift, vcActualSize},  // Shift with the \| key
    {Qt::Key_F1, msAny, vcAbout},
    {Qt::Key_F9, msAny, vcLater, lc(TLaterCommand::PropertyPanel)},
    {Qt::Key_F12, msAny, vcLater, lc(TLaterCommand::Slideshow)},
};

bool modsMatch(TModSpec spec, Qt::KeyboardModifiers mods) {
    const Qt::KeyboardModifiers m = mods & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    switch (spec) {
    case msAny: return true;
    case msNone: return m == Qt::NoModifier;
    case msShift: return m == Qt::ShiftModifier;
    case msCtrl: return m == Qt::ControlModifier;
    case msNotAlt: return !(m & Qt::AltModifier);
    case msAlt: return m == Qt::AltModifier;
    case msNoneOrCtrl: return m == Qt::NoModifier || m == Qt::ControlModifier;
    case msCtrlAlt: return m == (Qt::ControlModifier | Qt::AltModifier);
    }
    return false;
}

bool isNavigation(TViewCommand c) { return c == vcPrevious || c == vcNext || c == vcFirst || c == vcLast; }
bool isArrow(TViewCommand c) {
    return c == vcArrowLeft || c == vcArrowRight || c == vcArrowUp || c == vcArrowDown;
}

}  // namespace

TKeyCommand LookupKey(int key, Qt::KeyboardModifiers mods) {
    for (const TKeyBinding &b : kKeyTable)
        if (b.key == key && modsMatch(b.mods, mods)) return {b.command, b.arg, b.repeats};
    return {};
}

TViewCommand LookupKeyCommand(int key, Qt::KeyboardModifiers mods) { return LookupKey(key, mods).command; }

int PhysicalDigitKey(quint32 nativeScanCode) {
    if (nativeScanCode >= 10 && nativeScanCode <= 18) return Qt::Key_1 + int(nativeScanCode - 10);
    if (nativeScanCode == 19) return Qt::Key_0;
    return 0;
}

const TViewerInput::TCommandRow TViewerInput::kCommands[vcCount] = {
    /* vcNone */ {&TViewerInput::nothing, 0},
    /* vcPrevious */ {&TViewerInput::navigate, navPrevious},
    /* vcNext */ {&TViewerInput::navigate, navNext},
    /* vcFirst */ {&TViewerInput::navigate, navFirst},
    /* vcLast */ {&TViewerInput::navigate, navLast},
    /* vcArrowLeft */ {&TViewerInput::arrowLeft, 0},
    /* vcArrowRight */ {&TViewerInput::arrowRight, 0},
    /* vcArrowUp */ {&TViewerInput::arrowUp, 0},
    /* vcArrowDown */ {&TViewerInput::arrowDown, 0},
    /* vcOpen */ {&TViewerInput::open, 0},
    /* vcEnter */ {&TViewerInput::enterKey, 0},
    /* vcEscape */ {&TViewerInput::escapeKey, 0},
    /* vcClose */ {&TViewerInput::close, 0},
    /* vcFullScreen */ {&TViewerInput::toggleFullScreen, 0},
    /* vcZoomIn */ {&TViewerInput::zoomKey, 1},
    /* vcZoomOut */ {&TViewerInput::zoomKey, 0},
    /* vcActualSize */ {&TViewerInput::sizeCommand, TZoomCommands::tagOrigin},
    /* vcBestFit */ {&TViewerInput::sizeCommand, TZoomCommands::tagFitScreen},
    /* vcFitWidth */ {&TViewerInput::sizeCommand, TZoomCommands::tagFitW},
    /* vcFitHeight */ {&TViewerInput::sizeCommand, TZoomCommands::tagFitH},
    /* vcRotate */ {&TViewerInput::rotateCommand, 0},
    /* vcDelete */ {&TViewerInput::deleteCommand, lc(TLaterCommand::MoveToTrash)},
    /* vcLater */ {&TViewerInput::laterCommand, -1},
    /* vcAbout */ {&TViewerInput::aboutBox, 0},
};

TViewerInput::TViewerInput(TViewerCore *core, TZoomCommands *zoom, TImageCC *canvas, QObject *parent)
    : QObject(parent), core_(core), zoom_(zoom), canvas_(canvas) {}

TKeyCommand TViewerInput::Resolve(int key, Qt::KeyboardModifiers mods, quint32 nativeScanCode) const {
    // A digit key of the main row is known by where it is: its shifted symbol
    // differs from layout to layout ("+" for Shift+1 on a Swiss keyboard would
    // otherwise zoom).
    if (xkbScanCodes_ && (mods & Qt::ShiftModifier)) {
        const int digit = PhysicalDigitKey(nativeScanCode);
        if (digit) {
            const TKeyCommand c = LookupKey(digit, mods);
            if (c.command != vcNone) return c;
        }
    }
    return LookupKey(key, mods);
}

bool TViewerInput::deferred(const TKeyCommand &c) const {
    if (!core_->Modified()) return false;
    return isNavigation(c.command) || (isArrow(c.command) && !ArrowScrolls());
}

bool TViewerInput::KeyDown(int key, Qt::KeyboardModifiers mods, quint32 nativeScanCode, bool autoRepeat) {
    const TKeyCommand c = Resolve(key, mods, nativeScanCode);
    if (c.command == vcNone) return false;
    if (autoRepeat && !c.repeats) return true;
    // A modified picture asks before it is left: the key acts when it is
    // released, so that a held key cannot run on into that question.
    if (deferred(c)) return true;
    Execute(c.command, c.arg);
    return true;
}

bool TViewerInput::KeyUp(int key, Qt::KeyboardModifiers mods, quint32 nativeScanCode, bool autoRepeat) {
    const TKeyCommand c = Resolve(key, mods, nativeScanCode);
    if (c.command == vcNone) return false;
    if (autoRepeat || !deferred(c)) return true;
    deferredKey_ = c;
    if (timer1_)
        timer1_->Start(TDeferredActions::daViewCommand);
    else
        RunDeferredKey();
    return true;
}

void TViewerInput::RunDeferredKey() {
    const TKeyCommand c = deferredKey_;
    deferredKey_ = {};
    Execute(c.command, c.arg);
}

void TViewerInput::Execute(TViewCommand command, int arg) {
    if (command <= vcNone || command >= vcCount) return;
    const TCommandRow &row = kCommands[command];
    (this->*row.handler)(arg < 0 ? row.arg : arg);
}

void TViewerInput::navigate(int tag) { core_->Navigate(tag); }

bool TViewerInput::ArrowScrolls() const {
    const TImageCCViewStyle style = canvas_->ViewStyle();
    if (style == ccvsBest || style == ccvsFitScreen || !canvas_->isVisible()) return false;
    bool larger = false;
    // While the load worker writes the picture its size is in flux: navigate then.
    if (canvas_->PictureLock().tryLock()) {
        const TBitmap24 &pic = canvas_->Picture();
        const QSize dev = canvas_->DeviceSize();  // the canvas lays out device pixels
        larger = pic.width() > dev.width() || pic.height() > dev.height();
        canvas_->PictureLock().unlock();
    }
    return larger;
}

void TViewerInput::arrow(int dx, int dy, int navigationTag) {
    if (ArrowScrolls()) {
        canvas_->BeginUpdate();
        canvas_->SetOffsX(canvas_->OffsX() + dx);
        canvas_->SetOffsY(canvas_->OffsY() + dy);
        canvas_->EndUpdate(false);
    } else {
        core_->Navigate(navigationTag);
    }
}

void TViewerInput::arrowLeft(int) { arrow(-10, 0, navPrevious); }
void TViewerInput::arrowRight(int) { arrow(10, 0, navNext); }
void TViewerInput::arrowUp(int) { arrow(0, -10, navPrevious); }
void TViewerInput::arrowDown(int) { arrow(0, 10, navNext); }

void TViewerInput::open(int) {
    if (openDialog) openDialog();
}

void TViewerInput::enterKey(int) {
    if (enter) enter();
}

void TViewerInput::escapeKey(int) {
    if (escape) escape();
}

void TViewerInput::close(int) {
    if (closeWindow) closeWindow();
}

void TViewerInput::toggleFullScreen(int) {
    if (fullScreen) fullScreen();
}

void TViewerInput::zoomKey(int zoomIn) { zoom_->ZoomKey(zoomIn != 0); }

void TViewerInput::sizeCommand(int tag) { zoom_->RunCommand(tag); }

void TViewerInput::rotateCommand(int tag) {
    if (rotate) rotate(tag);
}

void TViewerInput::deleteCommand(int command) {
    // Unset: the button is enabled while a picture is shown.
    const bool enabled = deleteEnabled ? deleteEnabled() : !core_->ShownPath().isEmpty();
    if (enabled) laterCommand(command);
}

void TViewerInput::laterCommand(int command) {
    if (later && command >= 0) later(TLaterCommand(command));
}

void TViewerInput::aboutBox(int) {
    if (about) about();
}

bool TViewerInput::Wheel(int deltaY, Qt::KeyboardModifiers mods, qint64 nowMs) {
    const Qt::KeyboardModifiers m = mods & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    const bool zoom = m == Qt::ControlModifier || (m == Qt::NoModifier && WheelAct == 1);
    if (!zoom && m != Qt::NoModifier) return false;
    // A notch of a wheel is 120; touchpads send smaller steps that add up to one.
    wheelAccum_ += deltaY;
    if (wheelAccum_ > -120 && wheelAccum_ < 120) return true;
    const bool up = wheelAccum_ > 0;
    wheelAccum_ = 0;
    if (lastWheelMs_ >= 0 && nowMs - lastWheelMs_ < kWheelGapMs) return true;
    lastWheelMs_ = nowMs;
    if (zoom)
        zoom_->WheelZoom(up);
    else
        core_->Navigate(up ? navPrevious : navNext);
    return true;
}
