#pragma once

#include "ClientBackend.h"
#include "teamspeak/RemoteLibrary.h"

#include <QString>
#include <memory>
#include <vector>

// Where a client's interface listens.
struct Endpoint {
    QString host;
    quint16 port = 0;
};

// One kind of voice client the program can follow: how the command line names it, how it is
// made, and where it exists. The option parser, --help, the error texts, the chooser's order
// and the scripts (through --list-clients) all take their lists from the table.
struct ClientKind {
    enum Platform : unsigned { Linux = 1, Windows = 2 };

    const char* option; // --client=OPTION
    const char* title;  // in --help's list of what auto looks for
    const char* note;   // said after the option in --help, or nullptr
    // The option naming where it listens (--ts3-query=HOST:PORT), what listens there, and the
    // default port on 127.0.0.1; nullptr for a client without an endpoint.
    const char* endpointOption;
    const char* endpointWhat;
    quint16 defaultPort;
    std::unique_ptr<ClientBackend> (*make)(const Endpoint& endpoint,
                                           const QString& programDirectory);
    // When it alone is chosen, the program may use the library itself rather than a back-end.
    std::unique_ptr<RemoteLibrary> (*alone)(const QString& programDirectory);
    unsigned platforms;

    Endpoint defaultEndpoint() const { return {QStringLiteral("127.0.0.1"), defaultPort}; }
};

// The kinds of this platform, in the order automatic detection looks for them.
const std::vector<const ClientKind*>& clientKinds();
// The kind that option names; nullptr when none does.
const ClientKind* clientKind(const QString& option);
