/*
 * Reads a version text into four numbers without ever failing. The dotted part before any '['
 * fills up to three slots, and the digits after "Build:" fill the fourth.
 */
#include "ClientVersion.h"

#include <QByteArray>
#include <QList>
#include <algorithm>

namespace {

int32_t toInt32(long long n) {
    // A value that fits a long long but not an int32 is clamped to the int32 limits rather than
    // wrapping.
    return int32_t(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
}

} // namespace

ClientSnapshot::Version parseVersion(QByteArrayView view) {
    const QByteArray text = view.toByteArray();
    ClientSnapshot::Version version{};
    // The dotted numbers first, then the build number in "[Build: N]".
    const qsizetype bracket = text.indexOf('[');
    const QByteArray dotted = (bracket < 0 ? text : text.first(bracket)).trimmed();
    const QList<QByteArray> parts = dotted.split('.');
    // Reading stops at the first part that is not a number and keeps those before it, so "3.x.2"
    // gives 3, 0, 0. A fourth dotted part is ignored.
    for (qsizetype i = 0; i < std::min<qsizetype>(parts.size(), 3); ++i) {
        bool ok = false;
        const long long n = parts[i].trimmed().toLongLong(&ok);
        if (!ok) {
            break;
        }
        version[size_t(i)] = toInt32(n);
    }
    const qsizetype build = text.indexOf("Build:");
    if (build >= 0) {
        QByteArray digits;
        // Spaces before the digits are skipped, and any other character ends them. "Build: 12a"
        // gives 12, and "Build: x" leaves 0.
        for (qsizetype i = build + 6; i < text.size(); ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9') {
                digits += c;
            } else if (!digits.isEmpty() || c != ' ') {
                break;
            }
        }
        bool ok = false;
        const long long n = digits.toLongLong(&ok);
        if (ok) {
            version[3] = toInt32(n);
        }
    }
    return version;
}
