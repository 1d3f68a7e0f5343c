#include "shell/ExecLine.h"

namespace ExecLine {

namespace {

// The key file's own escapes: a stored value never holds a raw backslash,
// newline, tab or carriage return.
QString escapeStringLevel(const QString &s) {
    QString out;
    out.reserve(s.size() + 8);
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString unescapeStringLevel(const QString &s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const QChar n = s[++i];
        switch (n.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default: out += u'\\'; out += n;  // not an escape of the key file: kept for the quoting level
        }
    }
    return out;
}

// Quoted always: a path may hold any reserved character, and a quoted
// argument only needs four characters escaped. "%" is doubled because field
// codes are expanded inside quotes too.
QString quoteArgument(const QString &arg) {
    QString out = QStringLiteral("\"");
    for (const QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') out += u'\\';
        if (c == u'%') out += u'%';
        out += c;
    }
    out += u'"';
    return out;
}

bool isFieldCode(const QString &arg) {
    static const QString kCodes = QStringLiteral("fFuUdDnNickvm");
    return arg.size() == 2 && arg[0] == u'%' && kCodes.contains(arg[1]);
}

QString expandPercents(const QString &arg) {
    QString out;
    for (qsizetype i = 0; i < arg.size(); ++i) {
        out += arg[i];
        if (arg[i] == u'%' && i + 1 < arg.size() && arg[i + 1] == u'%') ++i;
    }
    return out;
}

}  // namespace

QString Build(const QString &program, const QString &fieldCode) {
    QString line = quoteArgument(program);
    if (!fieldCode.isEmpty()) line += u' ' + fieldCode;
    return escapeStringLevel(line);
}

QStringList Arguments(const QString &storedValue) {
    const QString s = unescapeStringLevel(storedValue);
    QStringList args;
    QString cur;
    bool inArg = false, quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < s.size() &&
                       QStringView(u"\"`$\\").contains(s[i + 1])) {
                cur += s[++i];
            } else {
                cur += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArg) {
                if (wasQuoted || !isFieldCode(cur)) args << expandPercents(cur);
                cur.clear();
                inArg = wasQuoted = false;
            }
            continue;
        }
        inArg = true;
        if (c == u'"') {
            quoted = wasQuoted = true;
        } else {
            cur += c;
        }
    }
    if (quoted) return {};
    if (inArg && (wasQuoted || !isFieldCode(cur))) args << expandPercents(cur);
    return args;
}

}  // namespace ExecLine
