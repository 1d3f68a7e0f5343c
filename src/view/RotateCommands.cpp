#include "view/RotateCommands.h"

#include <QMutexLocker>

#include "browse/PictureTypes.h"
#include "browse/ViewerCore.h"
#include "controls/ImageCC.h"
#include "imagelib/VelaImageLib.h"
#include "view/LaterCommands.h"
#include "view/PictureTransforms.h"
#include "view/ZoomCommands.h"

TRotateCommands::TRotateCommands(TImageCC *canvas, TViewerCore *core, TZoomCommands *zoom,
                                 TLaterHooks *later, QObject *parent)
    : QObject(parent), canvas_(canvas), core_(core), zoom_(zoom), later_(later) {}

bool TRotateCommands::NRotate270Click(int tag) {
    last_ = roNothing;
    if (tag < PictureTransforms::rtLeft90 || tag > PictureTransforms::rtFlipVertical) return false;
    // A load in flight writes the canvas and moves the current entry: the
    // picture on screen is not yet the one the turn would write to.
    if (!core_->Settled() || core_->FrameCount() != 1) return false;
    if (zoom_->flashVisible && zoom_->flashVisible()) return false;
    {
        QMutexLocker lock(&canvas_->PictureLock());
        if (canvas_->Picture().isEmpty()) return false;
    }
    const QString path = core_->ShownPath();
    const bool archive = later_->ArchiveMode();

    // The file on disk is what the screen shows only while nothing was turned
    // in memory: a lossless turn of a modified picture would save part of the
    // change without asking.
    bool onDisk = false;
    if (!archive && !core_->Modified() && IsJpegFamily(path))
        onDisk = TVelaImageLib::JpegLosslessRotate(path, tag);

    canvas_->BeginUpdate();
    // Kept in memory only: the full picture, so that saving writes all of it.
    if (!onDisk && !archive && core_->Reduced()) {
        core_->ReloadFullResolution();
        if (core_->Reduced() || !core_->ShownOk()) {
            // The file is gone or no longer decodes: nothing to turn.
            canvas_->EndUpdate(false);
            return false;
        }
    }
    bool turned;
    {
        QMutexLocker lock(&canvas_->PictureLock());
        turned = PictureTransforms::Apply(canvas_->Picture(), tag);
    }
    if (!turned) {
        canvas_->EndUpdate(false);
        // The file was turned but the picture could not be: show the file.
        if (onDisk) core_->StartLoad();
        return false;
    }
    if (PictureTransforms::IsQuarterTurn(tag)) {
        canvas_->SetSrcImgWidth(core_->SourceHeight());
        core_->SetSourceSize(core_->SourceHeight(), core_->SourceWidth());
    }
    canvas_->PictureChanged(canvas_);
    canvas_->EndUpdate(false);
    zoom_->EnsureFullResolution(true);

    if (onDisk) {
        // Its size, time and pixel size changed.
        if (core_->Hooks().propertyPanelRefresh) core_->Hooks().propertyPanelRefresh();
    } else if (!archive) {
        core_->SetModified(true);
    }
    later_->Run(TLaterCommand::RefreshStripCurrent);
    last_ = onDisk ? roOnDisk : roInMemory;
    return true;
}
