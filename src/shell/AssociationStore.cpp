#include "shell/AssociationStore.h"

namespace {

QString firstId(const QString &value) {
    for (const QString &part : value.split(u';')) {
        const QString id = part.trimmed();
        if (!id.isEmpty()) return id.endsWith(QLatin1String(".desktop")) ? id.chopped(8) : id;
    }
    return QString();
}

}  // namespace

QString TMemoryAssociationStore::Default(const QString &layer, const QString &type) const {
    return Defaults.value({layer, type});
}

bool TMemoryAssociationStore::SetDefault(const QString &layer, const QString &type,
                                         const QString &value) {
    if (type == FailingType) return false;
    if (value.isEmpty())
        Defaults.remove({layer, type});
    else
        Defaults[{layer, type}] = value;
    return true;
}

bool TMemoryAssociationStore::WriteClass(const TClassEntry &entry) {
    Classes[entry.Id] = entry;
    return true;
}

QString TMemoryAssociationStore::ClassProgram(const QString &id) const {
    return Classes.value(id).Program;
}

bool TMemoryAssociationStore::DeleteClass(const QString &id) {
    Classes.remove(id);
    return true;
}

QString TMemoryAssociationStore::Backup(const QString &type, const QString &key) const {
    return Backups.value({type, key});
}

bool TMemoryAssociationStore::SetBackup(const QString &type, const QString &key,
                                        const QString &value) {
    if (value.isEmpty())
        Backups.remove({type, key});
    else
        Backups[{type, key}] = value;
    return true;
}

QString TMemoryAssociationStore::EffectiveDefault(const QString &type) const {
    QStringList order = Layers;
    order << QString();
    for (const QString &layer : order) {
        const QString id = firstId(Default(layer, type));
        if (!id.isEmpty()) return id;
    }
    return SystemDefaults.value(type);
}
