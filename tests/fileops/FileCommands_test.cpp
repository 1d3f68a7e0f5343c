// The file commands in the real main window: pictures written by the codec
// library into a temporary folder, the boxes and dialogs answered from a
// script, files read back by the codec and by independent tools.
#include "fileops/FileCommands.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "../browse/ViewerTestSupport.h"
#include "app/PathBytes.h"
#include "app/QuickIni.h"
#include "browse/PictureTypes.h"
#include "browse/TfmView.h"
#include "browse/ViewerCore.h"
#include "browse/ViewerPanel.h"
#include "controls/ImageCC.h"
#include "fileops/MessageBoxes.h"
#include "fileops/SaveRules.h"
#include "view/GifPlayer.h"

using namespace viewer_test;
using MessageBoxes::mrCancel;
using MessageBoxes::mrNo;
using MessageBoxes::mrOk;
using MessageBoxes::mrYes;

namespace {

const auto *const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);
constexpr int kWaitMs = 20000;

QByteArray readAll(const QString &path) {
    QFile f;
    if (!PathBytes::OpenForReading(f, path)) return {};
    return f.readAll();
}

// Output of an outside program, "" when it fails.
QString run(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
bool succeeds(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class FileCommandsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(QDir(tmp_.path()).mkpath("pics"));
        ASSERT_TRUE(QDir(tmp_.path()).mkpath("other"));
        savedHome_ = qgetenv("HOME");
        savedData_ = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", at("home").toUtf8());
        qputenv("XDG_DATA_HOME", at("home/data").toUtf8());
        view_ = std::make_unique<TfmView>(nullptr, at("VelaGVZeriduv.ini"));
        view_->resize(800, 600);
        view_->show();
        core()->Folders().SetNetworkProbe([](const QString &) { return false; });
        auto dialog = std::make_unique<TScriptedSaveDialog>();
        dialog_ = dialog.get();
        cmds()->SetSaveDialog(std::move(dialog));
        auto chooser = std::make_unique<TScriptedFolderChooser>();
        chooser_ = chooser.get();
        cmds()->SetFolderChooser(std::move(chooser));
    }
    void TearDown() override {
        if (view_) {
            core()->SetModified(false);
            view_->Shutdown();
        }
        view_.reset();
        BindCodec();
        qputenv("HOME", savedHome_);
        if (savedData_.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedData_);
    }

    TViewerCore *core() const { return view_->Core(); }
    TFileCommands *cmds() const { return view_->FileCommands(); }
    TImageCC *canvas() const { return view_->Panel()->Canvas(); }
    QString at(const QString &name) const { return tmp_.filePath(name); }
    void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return core()->Settled() || (!core()->Busy() && core()->List().IsEmpty()); }, kWaitMs)); }
    void open(const QString &path) {
        core()->OpenPath(path);
        settle();
    }
    // Three pictures in pics/, b shown.
    void openThree() {
        ASSERT_TRUE(WritePicture(at("pics/a.png"), 60, 40, Qt::red));
        ASSERT_TRUE(WritePicture(at("pics/b.png"), 60, 40, Qt::green));
        ASSERT_TRUE(WritePicture(at("pics/c.png"), 60, 40, Qt::blue));
        open(at("pics/b.png"));
        ASSERT_EQ(core()->ShownPath(), at("pics/b.png"));
    }
    // What a turn does to the picture on screen, for these tests: mirrored left to right.
    void turn() {
        {
            QMutexLocker lock(&canvas()->PictureLock());
            QImage &img = canvas()->Picture().image();
            img = img.mirrored(true, false);
            canvas()->Picture().assign(img);
        }
        core()->SetModified(true);
    }
    TSaveDialogAnswer answer(const QString &name, int filter, int level = 3) {
        TSaveDialogAnswer a;
        a.chosenName = name;
        a.filterIndex = filter;
        a.level = level;
        return a;
    }
    QColor leftOf(const QString &path, QSize *size = nullptr) {
        TBitmap24 bmp;
        TImgLoadInfo info;
        if (!TVelaImageLib::LoadImgFile(bmp, path, info)) return {};
        if (size) *size = QSize(bmp.width(), bmp.height());
        return PixelOf(bmp, 2, bmp.height() / 2);
    }

    QTemporaryDir tmp_;
    QByteArray savedHome_, savedData_;
    std::unique_ptr<TfmView> view_;
    TScriptedSaveDialog *dialog_ = nullptr;
    TScriptedFolderChooser *chooser_ = nullptr;
};

// ----- save -----

TEST_F(FileCommandsTest, CtrlSWritesTheTurnedPictureOverItsFile) {
    ASSERT_TRUE(WritePicture(at("pics/a.png"), 60, 40, Qt::red, Qt::green, Qt::blue));
    open(at("pics/a.png"));
    MessageBoxes::TScriptedAnswers script({mrOk});
    cmds()->Save();  // not modified: nothing, no box
    EXPECT_EQ(script.Count(), 0);
    turn();
    QTest::keyClick(view_->Panel(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(script.Count(), 1);
    EXPECT_EQ(script.Texts()[0], QStringLiteral("警示：选择确定将保存覆盖原图，并无法恢复！"));
    EXPECT_FALSE(core()->Modified());
    EXPECT_TRUE(Near(leftOf(at("pics/a.png")), Qt::blue));
}

// The whole road with the real keys: Ctrl+R turns the PNG on screen, Ctrl+S writes it.
TEST_F(FileCommandsTest, TurnedWithCtrlRAndSavedWithCtrlS) {
    ASSERT_TRUE(WritePicture(at("pics/a.png"), 60, 40, Qt::red, Qt::green, Qt::blue));
    open(at("pics/a.png"));
    MessageBoxes::TScriptedAnswers script({mrOk});
    QTest::keyClick(view_->Panel(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return core()->Modified(); }, kWaitMs));
    QTest::keyClick(view_->Panel(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !core()->Modified(); }, kWaitMs));
    // Turned a quarter clockwise: the left band (red) is on top now.
    TBitmap24 bmp;
    TImgLoadInfo info;
    ASSERT_TRUE(TVelaImageLib::LoadImgFile(bmp, at("pics/a.png"), info));
    EXPECT_EQ(QSize(bmp.width(), bmp.height()), QSize(40, 60));
    EXPECT_TRUE(Near(PixelOf(bmp, 20, 2), Qt::red));
    EXPECT_TRUE(Near(PixelOf(bmp, 20, 57), Qt::blue));
}

TEST_F(FileCommandsTest, OverwriteDeclinedWritesNothing) {
    ASSERT_TRUE(WritePicture(at("pics/a.png"), 60, 40, Qt::red, Qt::green, Qt::blue));
    open(at("pics/a.png"));
    const QByteArray before = readAll(at("pics/a.png"));
    turn();
    MessageBoxes::TScriptedAnswers script({mrCancel});
    cmds()->Save();
    EXPECT_TRUE(core()->Modified());
    EXPECT_EQ(readAll(at("pics/a.png")), before);
}

// A picture type the library can't write goes to the save dialog.
TEST_F(FileCommandsTest, CtrlSOnAnUnwritableTypeRunsSaveAs) {
    ASSERT_TRUE(WritePicture(at("pics/a.png"), 60, 40, Qt::red));
    ASSERT_TRUE(succeeds("gm", {"convert", at("pics/a.png"), "WBMP:" + at("pics/w.wbmp")}));
    open(at("pics/w.wbmp"));
    ASSERT_TRUE(core()->ShownOk());
    turn();
    MessageBoxes::TScriptedAnswers script;
    cmds()->Save();
    ASSERT_EQ(dialog_->Requests().size(), 1);
    EXPECT_EQ(dialog_->Requests()[0].filterIndex, SaveRules::kFilterJpeg);
    EXPECT_EQ(dialog_->Requests()[0].proposedName, at("pics/w"));  // wireless bitmaps have no entry: JPEG
    EXPECT_EQ(script.Count(), 0);
}

// Nothing a user owns is lost: a save that fails says so, keeps the picture
// modified, and a window being closed stays open.
TEST_F(FileCommandsTest, FailedSaveKeepsTheEditAndTheWindow) {
    ASSERT_TRUE(WritePicture(at("pics/a.png"), 60, 40, Qt::red, Qt::green, Qt::blue));
    ASSERT_TRUE(QDir(at("pics")).mkdir("x.jpg"));  // a folder where the file would go
    open(at("pics/a.png"));
    turn();
    MessageBoxes::TScriptedAnswers script({mrYes, mrOk, mrOk});
    dialog_->Add(answer(at("pics/x.jpg"), 2));
    view_->close();
    EXPECT_TRUE(view_->isVisible());
    EXPECT_TRUE(core()->Modified());
    EXPECT_EQ(script.Texts(), (QStringList{QStringLiteral("该图像已经修改，请确定是否保存或取消当前操作？"),
                                           QStringLiteral("该文件已存在，请确定是否覆盖？"),
                                           QStringLiteral("另存失败！")}));
    EXPECT_TRUE(PathBytes::IsDir(at("pics/x.jpg")));
}

TEST_F(FileCommandsTest, SaveChangesPromptAnswers) {
    ASSERT_TRUE(WritePicture(at("pics/a.png"), 60, 40, Qt::red, Qt::green, Qt::blue));
    open(at("pics/a.png"));
    turn();
    {   // Yes, then the dialog cancelled: the close is refused.
        MessageBoxes::TScriptedAnswers script({mrYes});
        view_->close();
        EXPECT_TRUE(view_->isVisible());
        EXPECT_TRUE(core()->Modified());
    }
    {   // Cancel: refused.
        MessageBoxes::TScriptedAnswers script({mrCancel});
        view_->close();
        EXPECT_TRUE(view_->isVisible());
    }
    {   // Yes and a name: written, the close goes on.
        MessageBoxes::TScriptedAnswers script({mrYes});
        dialog_->Add(answer(at("other/saved.png"), 7));
        EXPECT_EQ(cmds()->AskSaveChanges(), TFileCommands::srDone);
        EXPECT_FALSE(core()->Modified());
        EXPECT_TRUE(Near(leftOf(at("other/saved.png")), Qt::blue));
        EXPECT_EQ(core()->ShownPath(), at("pics/a.png"));
    }
    turn();
    {   // No: modified cleared, the close goes on.
        MessageBoxes::TScriptedAnswers script({mrNo});
        view_->close();
        EXPECT_FALSE(view_->isVisible());
        EXPECT_FALSE(core()->Modified());
    }
}

// The save dialog's start: the type of the picture, the name without its
// extension, later the folder of the last confirmed name; the slider level
// is adopted only from a confirmed dialog.
TEST_F(FileCommandsTest, SaveAsProposalsAndTheQualityLevel) {
    ASSERT_TRUE(WritePicture(at("pics/a.pgm"), 60, 40, Qt::gray));
    open(at("pics/a.pgm"));
    MessageBoxes::TScriptedAnswers script;
    TSaveDialogAnswer cancelled;
    cancelled.level = 0;
    dialog_->Add(cancelled);
    cmds()->SaveAs();
    ASSERT_EQ(dialog_->Requests().size(), 1);
    EXPECT_EQ(dialog_->Requests()[0].proposedName, at("pics/a"));
    EXPECT_EQ(dialog_->Requests()[0].filterIndex, 9);
    EXPECT_EQ(dialog_->Requests()[0].level, 3);
    EXPECT_EQ(cmds()->QualityLevel, 3);

    dialog_->Add(answer(at("other/b.png"), 2, 4));  // ".png" under the JPEG type
    cmds()->SaveAs();
    EXPECT_TRUE(PathBytes::IsFile(at("other/b.jpg")));
    EXPECT_FALSE(PathBytes::Exists(at("other/b.png")));
    EXPECT_EQ(cmds()->QualityLevel, 4);
    cmds()->SaveAs();
    ASSERT_EQ(dialog_->Requests().size(), 3);
    EXPECT_EQ(dialog_->Requests()[2].proposedName, at("other/a.pgm"));
    EXPECT_EQ(dialog_->Requests()[2].level, 4);
    EXPECT_EQ(script.Count(), 0);
}

TEST_F(FileCommandsTest, BlankCanvasCannotBeSaved) {
    open(at("pics"));  // an empty folder
    MessageBoxes::TScriptedAnswers script;
    cmds()->SaveAs();
    EXPECT_EQ(script.Texts(), QStringList{QStringLiteral("无法保存空白图片！")});
    EXPECT_TRUE(dialog_->Requests().isEmpty());
}

TEST_F(FileCommandsTest, UnsupportedTargetTypeWritesNothing) {
    ASSERT_TRUE(WritePicture(at("pics/a.png"), 60, 40, Qt::red));
    open(at("pics/a.png"));
    // The dialog forces a type it lists; the encoder itself refuses what the library can't write.
    EXPECT_FALSE(cmds()->SavePictureToFile(at("other/a.psd"), at("pics/a.png")));
    EXPECT_FALSE(PathBytes::Exists(at("other/a.psd")));
}

// A picture shown reduced is written at its full size.
TEST_F(FileCommandsTest, SaveAsOfAReducedPictureWritesTheFullPicture) {
    core()->SetDecodeBound(QSize(120, 90));
    ASSERT_TRUE(WritePicture(at("pics/big.png"), 600, 400, Qt::red, Qt::green, Qt::blue));
    open(at("pics/big.png"));
    ASSERT_TRUE(core()->Reduced());
    MessageBoxes::TScriptedAnswers script;
    dialog_->Add(answer(at("other/big.jpg"), 2));
    cmds()->SaveAs();
    EXPECT_EQ(run("gm", {"identify", "-format", "%wx%h", at("other/big.jpg")}), QStringLiteral("600x400"));
}

class GifCommandsTest : public FileCommandsTest {
protected:
    void SetUp() override {
        FileCommandsTest::SetUp();
        if (!WriteAnimatedGif(at("pics/anim.gif"), {"red", "lime", "blue"}, {5, 5, 5}, 48, 32))
            GTEST_SKIP() << "gm is needed for animated GIFs";
        open(at("pics/anim.gif"));
        ASSERT_EQ(core()->FrameCount(), 3);
        // Let the player move past frame 0.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view_->Panel()->Gif()->Frame() >= 1; }, kWaitMs));
    }
};

// The canvas shows a later frame: frame 0 is what is written.
TEST_F(GifCommandsTest, SaveAsAnotherTypeWritesFrameZero) {
    MessageBoxes::TScriptedAnswers script;
    dialog_->Add(answer(at("other/first.png"), 7));
    cmds()->SaveAs();
    QSize size;
    EXPECT_TRUE(Near(leftOf(at("other/first.png"), &size), Qt::red));
    EXPECT_EQ(size, QSize(48, 32));
}

TEST_F(GifCommandsTest, SaveAsAnotherGifCopiesEveryFrame) {
    const QByteArray original = readAll(at("pics/anim.gif"));
    MessageBoxes::TScriptedAnswers script({mrOk});
    dialog_->Add(answer(at("other/copy.gif"), 3));
    cmds()->SaveAs();
    EXPECT_EQ(readAll(at("other/copy.gif")), original);
    // Onto itself: the one file both names share stays whole.
    dialog_->Add(answer(at("pics/anim.gif"), 3));
    cmds()->SaveAs();
    EXPECT_EQ(script.Texts(), QStringList{QStringLiteral("该文件已存在，请确定是否覆盖？")});
    EXPECT_EQ(readAll(at("pics/anim.gif")), original);
}

TEST_F(FileCommandsTest, SingleFrameTiffToAnotherTiffIsReencoded) {
    ASSERT_TRUE(WritePicture(at("pics/a.tif"), 60, 40, Qt::red));
    open(at("pics/a.tif"));
    MessageBoxes::TScriptedAnswers script;
    cmds()->QualityLevel = 0;  // JPEG-compressed TIFF: never the same bytes as the LZW original
    dialog_->Add(answer(at("other/b.tif"), 4, 0));
    cmds()->SaveAs();
    ASSERT_TRUE(PathBytes::IsFile(at("other/b.tif")));
    EXPECT_NE(readAll(at("other/b.tif")), readAll(at("pics/a.tif")));
    EXPECT_TRUE(run("tiffinfo", {at("other/b.tif")}).contains("JPEG"));
}

// A JPEG with EXIF data saved over itself keeps its time, one two-second unit
// away; a PNG gets the time of the save.
TEST_F(FileCommandsTest, CtrlSKeepsTheTimeOfAJpegWithExif) {
    ASSERT_TRUE(WritePicture(at("pics/e.jpg"), 64, 48, Qt::red, Qt::green, Qt::blue));
    if (!succeeds("exiftool", {"-q", "-overwrite_original", "-Artist=x", at("pics/e.jpg")}))
        GTEST_SKIP() << "exiftool is needed";
    const int64_t t = 1600000000 - (1600000000 % 60) + 31;  // seconds 31
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, PathBytes::ToBytes(at("pics/e.jpg")).constData(), times, 0), 0);
    open(at("pics/e.jpg"));
    turn();
    MessageBoxes::TScriptedAnswers script({mrOk});
    cmds()->Save();
    EXPECT_FALSE(core()->Modified());
    EXPECT_EQ(PathBytes::Stat(at("pics/e.jpg")).modifiedNs / 1000000000, t - 3);  // 31 -> 30 -> 28

    ASSERT_TRUE(WritePicture(at("pics/f.png"), 64, 48, Qt::red));
    ASSERT_EQ(::utimensat(AT_FDCWD, PathBytes::ToBytes(at("pics/f.png")).constData(), times, 0), 0);
    open(at("pics/f.png"));
    turn();
    cmds()->Save();
    EXPECT_GT(PathBytes::Stat(at("pics/f.png")).modifiedNs / 1000000000, t + 1000);
}

// ----- every type at a few levels, read back by tools of their own -----

struct RoundTrip {
    const char *ext;
    const char *check;  // what the independent reader must say
};

class SaveRoundTripTest : public FileCommandsTest, public testing::WithParamInterface<RoundTrip> {};

TEST_P(SaveRoundTripTest, WrittenFilesReadBackElsewhere) {
    const RoundTrip &r = GetParam();
    ASSERT_TRUE(WritePicture(at("pics/src.png"), 60, 40, Qt::red, Qt::green, Qt::blue));
    open(at("pics/src.png"));
    for (int level : {0, 3, 4, 5}) {
        cmds()->QualityLevel = level;
        const QString target = at(QStringLiteral("other/l%1%2").arg(level).arg(QString::fromLatin1(r.ext)));
        ASSERT_TRUE(cmds()->SavePictureToFile(target, at("pics/src.png"))) << r.ext << " level " << level;
        const QString ext = QString::fromLatin1(r.ext);
        const QByteArray bytes = readAll(target);
        if (ext == ".emf") {
            // " EMF" at offset 40 of the header record, the last record EMR_EOF (14).
            EXPECT_EQ(bytes.mid(40, 4), QByteArray(" EMF"));
            EXPECT_EQ(bytes[bytes.size() - 20], char(14));
        } else if (ext == ".wmf") {
            EXPECT_TRUE(bytes.startsWith(QByteArray::fromHex("d7cdc69a")) || bytes.startsWith(QByteArray::fromHex("01000900")))
                << bytes.left(8).toHex().constData();
        } else {
            const QString id = run("gm", {"identify", "-format", "%m %wx%h", target});
            EXPECT_EQ(id, QString::fromLatin1(r.check) + QStringLiteral(" 60x40")) << r.ext << " level " << level;
        }
        if (ext == ".jpg") {
            const int expected = SaveRules::QualityValue(ptJpeg, level);
            EXPECT_EQ(run("identify", {"-format", "%Q", target}).toInt(), expected) << "level " << level;
            EXPECT_TRUE(succeeds("djpeg", {"-outfile", "/dev/null", target}));
        }
        if (ext == ".tif") {
            const char *scheme[] = {"JPEG", "", "", "AdobeDeflate", "None", "AdobeDeflate"};
            const QString info = run("tiffinfo", {target});
            if (*scheme[level]) {
                EXPECT_TRUE(info.contains(QString::fromLatin1(scheme[level]))) << info.toStdString();
            }
        }
        if (ext == ".png") {
            const QColor left = leftOf(target);
            EXPECT_TRUE(Near(left, Qt::red, 2)) << level;  // lossless at every level
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TwelveTypes, SaveRoundTripTest,
                         testing::Values(RoundTrip{".bmp", "BMP"}, RoundTrip{".jpg", "JPEG"}, RoundTrip{".gif", "GIF"},
                                         RoundTrip{".tif", "TIFF"}, RoundTrip{".tga", "TGA"},
                                         RoundTrip{".pcx", "PCX"}, RoundTrip{".png", "PNG"},
                                         RoundTrip{".pbm", "PBM"}, RoundTrip{".pgm", "PGM"},
                                         RoundTrip{".ppm", "PPM"}, RoundTrip{".emf", ""}, RoundTrip{".wmf", ""}),
                         [](const testing::TestParamInfo<RoundTrip> &i) { return std::string(i.param.ext + 1); });

// ----- the real save dialog -----

TEST_F(FileCommandsTest, TheRealSaveDialog) {
    QString seenName, seenLevel, seenLevelAfter;
    bool stripThere = false;
    QTimer::singleShot(0, [&] {
        QWidget *modal = nullptr;
        if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, kWaitMs)) return;
        auto *strip = modal->findChild<QWidget *>(TQtSaveDialog::kStrip);
        auto *slider = modal->findChild<QSlider *>(TQtSaveDialog::kSlider);
        auto *label = modal->findChild<QLabel *>(TQtSaveDialog::kLevelLabel);
        auto *types = modal->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        auto *edit = modal->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        stripThere = strip && slider && label && types && edit && strip->height() == TQtSaveDialog::kStripHeight;
        if (!stripThere) return;
        seenLevel = label->text();
        types->setCurrentIndex(7);
        QTest::keyClick(types, Qt::Key_Down);  // to "Portable Graymap", as a user would
        seenName = edit->text();
        slider->setValue(5);
        seenLevelAfter = label->text();
        QTest::keyClick(edit, Qt::Key_Return);
    });
    TQtSaveDialog dialog;
    TSaveDialogRequest request;
    request.proposedName = at("other/name");
    request.filterIndex = 2;
    request.level = 1;
    const TSaveDialogAnswer a = dialog.Run(nullptr, request);
    ASSERT_TRUE(stripThere);
    EXPECT_EQ(seenLevel, QStringLiteral("一般"));
    EXPECT_EQ(seenName, QStringLiteral("name.pgm"));
    EXPECT_EQ(seenLevelAfter, QStringLiteral("最佳"));
    EXPECT_EQ(a.chosenName, at("other/name.pgm"));
    EXPECT_EQ(a.filterIndex, 9);
    EXPECT_EQ(a.level, 5);
}

TEST_F(FileCommandsTest, TheRealFolderChooser) {
    QTimer::singleShot(0, [&] {
        QWidget *modal = nullptr;
        if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, kWaitMs)) return;
        if (auto *edit = modal->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            edit->setText(at("other"));
            QTest::keyClick(edit, Qt::Key_Return);
        }
    });
    TQtFolderChooser chooser;
    EXPECT_EQ(chooser.Choose(nullptr, QStringLiteral("选择复制到："), at("pics")), at("other"));
}

// ----- delete -----

TEST_F(FileCommandsTest, DeleteMovesToTheTrashAndShowsTheNext) {
    openThree();
    MessageBoxes::TScriptedAnswers script({mrOk});
    QTest::keyClick(view_->Panel(), Qt::Key_Delete);
    settle();
    ASSERT_EQ(script.Count(), 1);
    EXPECT_TRUE(script.Texts()[0].contains(at("pics/b.png")));
    EXPECT_FALSE(PathBytes::Exists(at("pics/b.png")));
    EXPECT_TRUE(PathBytes::IsFile(at("home/data/Trash/files/b.png")));
    EXPECT_TRUE(readAll(at("home/data/Trash/info/b.png.trashinfo")).contains("Path=" + QUrl::toPercentEncoding(at("pics/b.png"), "/")));
    EXPECT_EQ(core()->List().Paths(), (QStringList{at("pics/a.png"), at("pics/c.png")}));
    EXPECT_EQ(core()->ShownPath(), at("pics/c.png"));
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 2 / 2 "));
}

TEST_F(FileCommandsTest, DeleteForGoodAsksWithTheNameAndCancelKeepsIt) {
    openThree();
    {
        MessageBoxes::TScriptedAnswers script({mrCancel});
        QTest::keyClick(view_->Panel(), Qt::Key_Delete, Qt::ShiftModifier);
        EXPECT_EQ(script.Texts(), QStringList{QStringLiteral("即将彻底删除图片：%1\r\n\r\n请确定是否继续？").arg(at("pics/b.png"))});
        EXPECT_TRUE(PathBytes::IsFile(at("pics/b.png")));
    }
    MessageBoxes::TScriptedAnswers script({mrOk});
    EXPECT_TRUE(cmds()->Delete(true));
    settle();
    EXPECT_FALSE(PathBytes::Exists(at("pics/b.png")));
    EXPECT_FALSE(PathBytes::Exists(at("home/data/Trash/files/b.png")));
    EXPECT_EQ(core()->ShownPath(), at("pics/c.png"));
}

// The confirmation named b; while it was up another picture came on screen:
// nothing is deleted.
TEST_F(FileCommandsTest, PictureChangedUnderTheConfirmationIsLeftAlone) {
    openThree();
    MessageBoxes::SetAnswerer([&](MessageBoxes::TKind, const QString &) {
        core()->Navigate(2);  // next
        settle();
        return int(mrOk);
    });
    EXPECT_FALSE(cmds()->Delete(true));
    MessageBoxes::SetAnswerer({});
    EXPECT_TRUE(PathBytes::IsFile(at("pics/b.png")));
    EXPECT_TRUE(PathBytes::IsFile(at("pics/c.png")));
    EXPECT_EQ(core()->List().Count(), 3);
}

TEST_F(FileCommandsTest, DeletingTheLastEntryShowsTheNewLastAndTheOnlyOneEmptiesTheView) {
    openThree();
    open(at("pics/c.png"));
    MessageBoxes::TScriptedAnswers script({mrOk});
    ASSERT_TRUE(cmds()->Delete(true));
    settle();
    EXPECT_EQ(core()->ShownPath(), at("pics/b.png"));
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 2 / 2 "));
    ASSERT_TRUE(cmds()->Delete(true));
    settle();
    ASSERT_TRUE(cmds()->Delete(true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !core()->Busy() && core()->ShownPath().isEmpty(); }, kWaitMs));
    EXPECT_TRUE(core()->List().IsEmpty());
    EXPECT_EQ(core()->Counter(), QStringLiteral(" 0 / 0 "));
    EXPECT_TRUE(canvas()->Picture().isEmpty());
}

// ----- copy and move -----

TEST_F(FileCommandsTest, ModifiedPictureIsNeitherCopiedNorMoved) {
    openThree();
    turn();
    MessageBoxes::TScriptedAnswers script;
    QTest::keyClick(view_->Panel(), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(view_->Panel(), Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(script.Texts(), (QStringList{QStringLiteral("请保存图片后再复制！"), QStringLiteral("请保存图片后再移动！")}));
    EXPECT_TRUE(chooser_->Titles().isEmpty());
}

TEST_F(FileCommandsTest, MoveToAnotherFolderShowsTheNeighbourAndRemembersTheFolder) {
    openThree();
    const QByteArray bytes = readAll(at("pics/b.png"));
    chooser_ = nullptr;
    auto chooser = std::make_unique<TScriptedFolderChooser>(QStringList{at("other"), at("other")});
    TScriptedFolderChooser *c = chooser.get();
    cmds()->SetFolderChooser(std::move(chooser));
    MessageBoxes::TScriptedAnswers script;
    ASSERT_TRUE(cmds()->MoveTo());
    settle();
    EXPECT_EQ(c->Titles(), QStringList{QStringLiteral("选择移动到：")});
    EXPECT_EQ(c->Initials(), QStringList{QString()});
    EXPECT_EQ(readAll(at("other/b.png")), bytes);
    EXPECT_FALSE(PathBytes::Exists(at("pics/b.png")));
    EXPECT_EQ(core()->ShownPath(), at("pics/c.png"));
    EXPECT_EQ(core()->List().Count(), 2);
    TmhQuickIni ini(at("VelaGVZeriduv.ini"));
    EXPECT_EQ(ini.ReadString("SelPath", "LastSel", ""), at("other"));

    // A copy: both stay, the list too; the chooser starts in the remembered folder.
    ASSERT_TRUE(cmds()->CopyTo());
    EXPECT_EQ(c->Initials().value(1), at("other"));
    EXPECT_EQ(c->Titles().value(1), QStringLiteral("选择复制到："));
    EXPECT_TRUE(PathBytes::IsFile(at("other/c.png")));
    EXPECT_TRUE(PathBytes::IsFile(at("pics/c.png")));
    EXPECT_EQ(core()->List().Count(), 2);
    EXPECT_EQ(script.Count(), 0);
}

TEST_F(FileCommandsTest, CopyIntoItsOwnFolderMakesACopyAndMoveDoesNothing) {
    openThree();
    const QByteArray bytes = readAll(at("pics/b.png"));
    auto chooser = std::make_unique<TScriptedFolderChooser>(QStringList{at("pics"), at("pics/"), at("pics")});
    cmds()->SetFolderChooser(std::move(chooser));
    MessageBoxes::TScriptedAnswers script;
    ASSERT_TRUE(cmds()->CopyTo());
    ASSERT_TRUE(cmds()->CopyTo());
    EXPECT_EQ(readAll(at("pics/b.png")), bytes);
    EXPECT_EQ(readAll(at("pics/b - 副本.png")), bytes);
    EXPECT_EQ(readAll(at("pics/b - 副本 (2).png")), bytes);
    EXPECT_FALSE(cmds()->MoveTo());
    EXPECT_EQ(readAll(at("pics/b.png")), bytes);
    EXPECT_EQ(script.Count(), 0);
}

TEST_F(FileCommandsTest, NameClashIsAskedAndAFailureSaysSo) {
    openThree();
    const QByteArray bytes = readAll(at("pics/b.png"));
    ASSERT_TRUE(WritePicture(at("other/b.png"), 10, 10, Qt::black));
    const QByteArray theirs = readAll(at("other/b.png"));
    ASSERT_TRUE(QDir(tmp_.path()).mkpath("third/b.png"));  // a folder of that name
    auto chooser = std::make_unique<TScriptedFolderChooser>(QStringList{at("other"), at("other"), at("third")});
    cmds()->SetFolderChooser(std::move(chooser));
    MessageBoxes::TScriptedAnswers script({mrNo, mrYes, mrYes, mrOk});
    EXPECT_FALSE(cmds()->CopyTo());
    EXPECT_EQ(readAll(at("other/b.png")), theirs);
    EXPECT_TRUE(cmds()->CopyTo());
    EXPECT_EQ(readAll(at("other/b.png")), bytes);
    EXPECT_FALSE(cmds()->MoveTo());
    EXPECT_TRUE(PathBytes::IsFile(at("pics/b.png")));
    EXPECT_EQ(core()->List().Count(), 3);
    ASSERT_EQ(script.Count(), 4);
    EXPECT_EQ(script.Texts()[0], QStringLiteral("目标文件夹中已存在同名文件：%1\r\n\r\n是否替换？").arg(at("other/b.png")));
    EXPECT_EQ(script.Texts()[3], QStringLiteral("移动失败！"));
}

}  // namespace
