#pragma once

#include "ClientTable.h"
#include "teamspeak/RemoteLibrary.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// Which voice client the program follows, from the command line and STATICOR_CLIENT. These
// settings belong to the layer that stands in for the remote-control library only; config.cfg
// knows nothing of them.
struct ClientOptions {
    static inline const QString kAuto = QStringLiteral("auto");

    // "auto", or a client kind's option.
    QString client = kAuto;
    // Endpoints given on the command line, by the kind's option; the others are the defaults.
    QHash<QString, Endpoint> endpoints;

    Endpoint endpointOf(const ClientKind& kind) const {
        return endpoints.value(QLatin1String(kind.option), kind.defaultEndpoint());
    }
};

// What the command line asks for: options to run with, or text to print and an exit code.
struct CommandLine {
    std::optional<ClientOptions> options;
    QString output; // for standard output (--help, --version, --list-clients)
    QString error;  // for standard error
    int exitCode = 0;
};

// arguments as the program received them, the program's name first. environmentClient is
// STATICOR_CLIENT, the default when --client is not given.
CommandLine parseCommandLine(const QStringList& arguments, const QString& environmentClient,
                             const QString& version);

// The six operations for the chosen client: the library itself where the kind offers it alone
// (ts2), else the back-ends behind a chooser. trace receives the "CLIENT " entries' texts.
std::unique_ptr<RemoteLibrary> makeClientLayer(const ClientOptions& options,
                                               const QString& programDirectory,
                                               std::function<void(const QString&)> trace);
