// The Exec= value of a desktop entry: written so that any program path comes
// back unchanged, and read back into its arguments (Desktop Entry rules: the
// quoting level, then the string escapes of the key file, field codes).
#pragma once

#include <QString>
#include <QStringList>

namespace ExecLine {

// The Exec= value (as stored in the file) that runs `program` followed by the
// field code `fieldCode` ("%f", "%F"; empty for none).
QString Build(const QString &program, const QString &fieldCode);

// The arguments of a stored Exec= value, with the file escapes and quoting
// undone, "%%" turned into "%" and the field codes that stand alone dropped.
// Empty on an unterminated quote.
QStringList Arguments(const QString &storedValue);

// The program an Exec= value runs ("" when none).
inline QString Program(const QString &storedValue) {
    const QStringList args = Arguments(storedValue);
    return args.isEmpty() ? QString() : args.first();
}

}  // namespace ExecLine
