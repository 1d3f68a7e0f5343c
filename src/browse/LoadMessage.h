// What the canvas says about a picture it can't show, or shows only in part.
#pragma once

#include <QString>

// One short line for a decode's outcome: `ok` is its result, `reason` the
// codec library's VELA_REASON_* code (TVelaImageLib::kReasonUnknown when it
// gave none). Empty for a picture that decoded whole; a note for one that
// decoded in part; else "无法显示图片：" and the reason in plain words.
QString LoadMessage(bool ok, int reason);
