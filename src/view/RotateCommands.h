// The "旋转" commands: turn or mirror the picture on screen. A JPEG outside
// archive viewing mode is turned on disk at once through the codec's lossless
// transform, so nothing is left unsaved; anything else (other types, JPEGs
// whose size does not allow a perfect turn, a picture already changed in
// memory) is turned in memory and marked modified, and the save prompt offers
// to write it. In archive mode the turn changes only the view.
//
// A modified picture is never the reduced decode: before a turn that leaves
// the picture modified, a reduced picture is replaced by the full one, so that
// no later save can write a screen-sized picture over the original.
#pragma once

#include <QObject>

class TImageCC;
class TViewerCore;
class TZoomCommands;
struct TLaterHooks;

class TRotateCommands : public QObject {
    Q_OBJECT

public:
    TRotateCommands(TImageCC *canvas, TViewerCore *core, TZoomCommands *zoom, TLaterHooks *later,
                    QObject *parent = nullptr);

    // NRotate270Click: the command of a rotation tag (1..5, PictureTransforms).
    // Ignored unless the shown picture is settled, has one frame and is held
    // by the canvas. Returns true when the picture was turned.
    bool NRotate270Click(int tag);

    // How the last turn was done (for the caller and tests).
    enum TOutcome : int { roNothing, roOnDisk, roInMemory };
    TOutcome LastOutcome() const { return last_; }

private:
    TImageCC *canvas_;
    TViewerCore *core_;
    TZoomCommands *zoom_;
    TLaterHooks *later_;
    TOutcome last_ = roNothing;
};
