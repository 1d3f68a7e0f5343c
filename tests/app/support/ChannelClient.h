// Test helper: sends one frame to a local socket from a helper thread while
// the test's event loop keeps running (the server under test lives on it).
#pragma once

#include <QTest>

#include <chrono>
#include <future>

#include "app/LocalChannel.h"

inline int32_t SendFromHelperThread(const QString &socketPath, const LocalChannel::TFrame &f) {
    auto fut = std::async(std::launch::async, [socketPath, f] {
        return LocalChannel::SendFrame(socketPath, f, 2000, 10000).Answer.value_or(-100);
    });
    const bool done = QTest::qWaitFor(
        [&] { return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
    return done ? fut.get() : -200;
}
