// The runner of outside programs: arguments reach the program untouched, exit
// codes and output come back, and nothing can hold the viewer past its time.
#include <gtest/gtest.h>

#include <csignal>

#include "app/CommandRunner.h"
#include "app/PathBytes.h"

namespace {

TEST(CommandRunnerTest, EachArgumentReachesTheProgramAsItIs) {
    TCommandRunner runner;
    // A quote, a newline, shell syntax and a byte that is not UTF-8: no shell
    // sees them, so each stays one argument, byte for byte.
    const QList<QByteArray> args{"it's \"quoted\"", "two\nlines", "$(touch x); `y` *", QByteArray("\xC4\xE3.gif")};
    QList<QByteArray> argv{"printf", "[%s]"};
    argv += args;
    const TCommandResult r = runner.Run(argv);
    ASSERT_TRUE(r.Ok()) << r.errors.constData();
    EXPECT_EQ(r.output, "[it's \"quoted\"][two\nlines][$(touch x); `y` *][\xC4\xE3.gif]");

    // The viewer's form of a path carries the same bytes.
    const TCommandResult viaText =
        runner.Run(QStringList{QStringLiteral("printf"), QStringLiteral("%s"), PathBytes::FromBytes("\xC4\xE3.gif")});
    EXPECT_EQ(viaText.output, QByteArray("\xC4\xE3.gif"));
}

TEST(CommandRunnerTest, ExitCodesErrorsAndMissingPrograms) {
    TCommandRunner runner;
    const TCommandResult failed = runner.Run(QList<QByteArray>{"sh", "-c", "echo bad >&2; exit 3"});
    EXPECT_TRUE(failed.started);
    EXPECT_FALSE(failed.timedOut);
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_EQ(failed.errors, "bad\n");
    EXPECT_FALSE(failed.Ok());

    const TCommandResult missing = runner.Run(QList<QByteArray>{"vela-no-such-program"});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.Ok());
    EXPECT_FALSE(runner.Has(QStringLiteral("vela-no-such-program")));
    EXPECT_TRUE(runner.Has(QStringLiteral("sh")));
    EXPECT_TRUE(runner.Has(QStringLiteral("/bin/sh")));

    // An argument with a NUL would be cut short: refused, nothing runs.
    EXPECT_FALSE(runner.Run(QList<QByteArray>{"printf", QByteArray("a\0b", 3)}).started);
    // Standard input is empty: a program reading it ends at once.
    EXPECT_TRUE(runner.Run(QList<QByteArray>{"cat"}).Ok());
}

TEST(CommandRunnerTest, AHangingProgramIsKilledWhenItsTimeIsUp) {
    TCommandRunner runner;
    const TCommandResult r = runner.Run(QList<QByteArray>{"sleep", "600"}, 300);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.Ok());
}

TEST(CommandRunnerTest, AProgramThatLeavesAChildBehindStillReturns) {
    // The child keeps the output pipe open after the program exited.
    TCommandRunner runner;
    const TCommandResult r = runner.Run(QList<QByteArray>{"sh", "-c", "sleep 600 & echo $!; exit 0"}, 60000);
    EXPECT_TRUE(r.Ok());
    EXPECT_FALSE(r.timedOut);
    const int child = r.output.trimmed().toInt();
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL);
}

TEST(CommandRunnerTest, OutputIsCappedAndTheProgramNeverBlocksOnIt) {
    TCommandRunner runner;
    const TCommandResult r = runner.Run(QList<QByteArray>{"head", "-c", "5000000", "/dev/zero"});
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.output.size(), TCommandRunner::kMaxOutput);
}

TEST(CommandRunnerTest, TheRecordingRunnerStandsInWhileItLives) {
    {
        TRecordingRunner fake;
        fake.Responder = [](const QList<QByteArray> &argv) {
            return TRecordingRunner::Answer(argv.value(1), argv.size() == 2 ? 0 : 4);
        };
        const TCommandResult r = TCommandRunner::Current().Run(QStringList{"gsettings", "list-keys"});
        EXPECT_EQ(r.output, "list-keys");
        EXPECT_EQ(TCommandRunner::Current().Run(QList<QByteArray>{"a", "b", "c"}).exitCode, 4);
        ASSERT_EQ(fake.Calls.size(), 2);
        EXPECT_EQ(fake.Calls[0], (QList<QByteArray>{"gsettings", "list-keys"}));
        EXPECT_FALSE(TCommandRunner::Current().Has(QStringLiteral("sh")));
    }
    // Gone: the real runner again.
    EXPECT_TRUE(TCommandRunner::Current().Run(QList<QByteArray>{"true"}).Ok());
}

}  // namespace
