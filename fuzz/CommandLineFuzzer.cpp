// The command line on arbitrary arguments (the input split at zero bytes): parsing never fails,
// and an endpoint it takes is one the resolver may be handed: a port from 1, a host of
// letters, digits, dots, hyphens and colons, no longer than a DNS name.

#include "FuzzSupport.h"
#include "clients/ClientOptions.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::initApplication();
    QStringList arguments{QStringLiteral("staticor")};
    const QByteArrayView bytes(data, qsizetype(size));
    for (const QByteArrayView part : QByteArray(bytes.data(), bytes.size()).split('\0')) {
        arguments << QString::fromUtf8(part);
    }
    const CommandLine result = parseCommandLine(arguments, {}, QStringLiteral("1.0"));
    if (!result.options) {
        if (result.exitCode == 0 && result.output.isEmpty()) {
            fuzz::violated("neither options nor output nor a failure");
        }
        return 0;
    }
    for (const ClientKind* kind : clientKinds()) {
        const Endpoint at = result.options->endpointOf(*kind);
        if (kind->endpointOption && at.port == 0) {
            fuzz::violated("an endpoint without a port");
        }
        if (at.host.size() > 253) {
            fuzz::violated("a host longer than a DNS name");
        }
        for (const QChar c : at.host) {
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') &&
                c != QLatin1Char('-') && c != QLatin1Char(':')) {
                fuzz::violated("a host with a character no address or DNS name has");
            }
        }
    }
    return 0;
}
