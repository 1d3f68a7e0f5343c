#include "fileops/FileDialogs.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "app/PathBytes.h"
#include "fileops/SaveRules.h"

namespace {

// Qt's dialogs name files by text: a name holding bytes that are not UTF-8 is
// proposed in its readable form (a new name the user sees and may change).
QString nameable(const QString &path) {
    return PathBytes::HasEscapedBytes(path) ? PathBytes::Readable(path) : path;
}

}  // namespace

TSaveDialogAnswer TQtSaveDialog::Run(QWidget *parent, const TSaveDialogRequest &request) {
    QFileDialog dialog(parent, QStringLiteral("将图片另存为"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    const QStringList filters = SaveRules::QtNameFilters();
    dialog.setNameFilters(filters);
    int index = request.filterIndex;
    if (index < 1 || index > SaveRules::kFilterCount) index = SaveRules::kFilterJpeg;
    dialog.selectNameFilter(filters[index - 1]);
    dialog.setDefaultSuffix(SaveRules::DefaultExtension(index).mid(1));
    const QString proposal = nameable(request.proposedName);
    if (proposal.contains(u'/')) {
        dialog.setDirectory(PathBytes::FolderOf(proposal));
        dialog.selectFile(proposal.mid(proposal.lastIndexOf(u'/') + 1));
    } else {
        dialog.selectFile(proposal);
    }

    QSlider *slider = nullptr;
    QWidget *strip = nullptr;
    if (request.qualityEnabled) {
        strip = new QWidget(&dialog);
        strip->setObjectName(QString::fromLatin1(kStrip));
        strip->setFixedHeight(kStripHeight);
        auto *row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 0, 0, 0);
        auto *caption = new QLabel(QStringLiteral("保存质量"), strip);
        caption->setObjectName(QString::fromLatin1(kCaption));
        slider = new QSlider(Qt::Horizontal, strip);
        slider->setObjectName(QString::fromLatin1(kSlider));
        slider->setRange(SaveRules::kMinLevel, SaveRules::kMaxLevel);
        slider->setSingleStep(1);
        slider->setPageStep(1);
        slider->setTickInterval(1);
        slider->setTickPosition(QSlider::NoTicks);
        slider->setValue(qBound(SaveRules::kMinLevel, request.level, SaveRules::kMaxLevel));
        auto *name = new QLabel(SaveRules::LevelName(slider->value()), strip);
        name->setObjectName(QString::fromLatin1(kLevelLabel));
        QObject::connect(slider, &QSlider::valueChanged, name,
                         [name](int v) { name->setText(SaveRules::LevelName(v)); });
        row->addWidget(caption);
        row->addWidget(slider, 1);
        row->addWidget(name);
        // The non-native dialog lays itself out on a grid: the strip goes below it.
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
            grid->addWidget(strip, grid->rowCount(), 0, 1, grid->columnCount());
    }

    // The selected type by its position: with the details hidden, Qt may
    // give a filter's text in either form.
    const auto typeIndex = [&dialog, filters]() -> int {
        if (auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
            return combo->currentIndex() + 1;
        return int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    };
    // A change of type proposes the same name with the type's extension.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, typeIndex](const QString &) {
        const int k = typeIndex();
        if (k < 1 || k > SaveRules::kFilterCount) return;
        const QString ext = SaveRules::DefaultExtension(k);
        dialog.setDefaultSuffix(ext.mid(1));
        if (auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            edit->setText(SaveRules::NameForTypeChange(edit->text(), k));
    });

    TSaveDialogAnswer answer;
    answer.level = request.level;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (slider) answer.level = slider->value();
    if (!accepted || dialog.selectedFiles().isEmpty()) return answer;
    answer.chosenName = dialog.selectedFiles().first();
    answer.filterIndex = typeIndex();
    return answer;
}

TSaveDialogAnswer TScriptedSaveDialog::Run(QWidget *, const TSaveDialogRequest &request) {
    requests_.append(request);
    if (answers_.isEmpty()) {
        TSaveDialogAnswer cancelled;
        cancelled.level = request.level;
        return cancelled;
    }
    return answers_.takeFirst();
}

QString TQtFolderChooser::Choose(QWidget *parent, const QString &title, const QString &initial) {
    QFileDialog dialog(parent, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!initial.isEmpty() && !PathBytes::HasEscapedBytes(initial)) dialog.setDirectory(initial);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString chosen = dialog.selectedFiles().first();
    return PathBytes::IsDir(chosen) ? chosen : QString();
}

QString TScriptedFolderChooser::Choose(QWidget *, const QString &title, const QString &initial) {
    titles_.append(title);
    initials_.append(initial);
    return answers_.isEmpty() ? QString() : answers_.takeFirst();
}
