#include "view/ViewerInput.h"

#include "browse/Navigation.h"
#include "browse/ViewerCore.h"
#include "controls/ImageCC.h"
#include "view/ZoomCommands.h"

namespace {

const TKeyBinding kKeyTable[] = {
    {Qt::Key_Backspace, msAny, vcPrevious},
    {Qt::Key_PageUp, msAny, vcPrevious},
    {Qt::Key_Space, msAny, vcNext},
    {Qt::Key_PageDown, msAny, vcNext},
    {Qt::Key_Home, msAny, vcFirst},
    {Qt::Key_End, msAny, vcLast},
    {Qt::Key_Right, msAlt, vcFitWidth},
    {Qt::Key_Down, msAlt, vcFitHeight},
    {Qt::Key_Left, msNotAlt, vcArrowLeft},
    {Qt::Key_Right, msNotAlt, vcArrowRight},
    {Qt::Key_Up, msNotAlt, vcArrowUp},
    {Qt::Key_Down, msNotAlt, vcArrowDown},
    {Qt::Key_Escape, msAny, vcEscape},
    {Qt::Key_O, msCtrl, vcOpen},
    {Qt::Key_Q, msAny, vcClose},
    {Qt::Key_Plus, msAny, vcZoomIn},  // keypad + and Shift with the =+ key
    {Qt::Key_Equal, msAny, vcZoomIn},
    {Qt::Key_Minus, msAny, vcZoomOut},  // keypad - and the -_ key
    {Qt::Key_Underscore, msAny, vcZoomOut},
    {Qt::Key_Slash, msCtrl, vcActualSize},
    {Qt::Key_Backslash, msNoneOrCtrl, vcBestFit},
    {Qt::Key_Bar, msShift, vcActualSize},  // Shift with the \| key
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
    }
    return false;
}

}  // namespace

TViewCommand LookupKeyCommand(int key, Qt::KeyboardModifiers mods) {
    for (const TKeyBinding &b : kKeyTable)
        if (b.key == key && modsMatch(b.mods, mods)) return b.command;
    return vcNone;
}

TViewerInput::TViewerInput(TViewerCore *core, TZoomCommands *zoom, TImageCC *canvas, QObject *parent)
    : QObject(parent), core_(core), zoom_(zoom), canvas_(canvas) {}

bool TViewerInput::KeyDown(int key, Qt::KeyboardModifiers mods) {
    const TViewCommand c = LookupKeyCommand(key, mods);
    if (c == vcNone) return false;
    Execute(c);
    return true;
}

void TViewerInput::arrow(int dx, int dy, int navigationTag) {
    const TImageCCViewStyle style = canvas_->ViewStyle();
    bool larger = false;
    // While the load worker writes the picture its size is in flux: navigate then.
    if (canvas_->PictureLock().tryLock()) {
        const TBitmap24 &pic = canvas_->Picture();
        const QSize dev = canvas_->DeviceSize();  // the canvas lays out device pixels
        larger = pic.width() > dev.width() || pic.height() > dev.height();
        canvas_->PictureLock().unlock();
    }
    if (style != ccvsBest && style != ccvsFitScreen && canvas_->isVisible() && larger) {
        canvas_->BeginUpdate();
        canvas_->SetOffsX(canvas_->OffsX() + dx);
        canvas_->SetOffsY(canvas_->OffsY() + dy);
        canvas_->EndUpdate(false);
    } else {
        core_->Navigate(navigationTag);
    }
}

void TViewerInput::Execute(TViewCommand command) {
    switch (command) {
    case vcNone: break;
    case vcPrevious: core_->Navigate(navPrevious); break;
    case vcNext: core_->Navigate(navNext); break;
    case vcFirst: core_->Navigate(navFirst); break;
    case vcLast: core_->Navigate(navLast); break;
    case vcArrowLeft: arrow(-10, 0, navPrevious); break;
    case vcArrowRight: arrow(10, 0, navNext); break;
    case vcArrowUp: arrow(0, -10, navPrevious); break;
    case vcArrowDown: arrow(0, 10, navNext); break;
    case vcOpen:
        if (openDialog) openDialog();
        break;
    case vcEscape:
        if (escape) escape();
        break;
    case vcClose:
        if (closeWindow) closeWindow();
        break;
    case vcZoomIn: zoom_->ZoomKey(true); break;
    case vcZoomOut: zoom_->ZoomKey(false); break;
    case vcActualSize: zoom_->RunCommand(TZoomCommands::tagOrigin); break;
    case vcBestFit: zoom_->RunCommand(TZoomCommands::tagFitScreen); break;
    case vcFitWidth: zoom_->RunCommand(TZoomCommands::tagFitW); break;
    case vcFitHeight: zoom_->RunCommand(TZoomCommands::tagFitH); break;
    }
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
