// The canvas's cursors by hit kind: over a picture larger than the canvas the
// moving hand, left of the picture the "previous" arrow, right of it the
// "next" arrow, elsewhere the arrow cursor.
#pragma once

#include <QCursor>
#include <cstdint>

QCursor ViewCursorFor(uint8_t hitKind);
