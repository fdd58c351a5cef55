/*
 * Holds the table of client kinds and filters it once to this build's platform. Each entry gives
 * its option, title, note, endpoint option and description, default port, a factory for its
 * back-end and, for ts2 only, a factory for the library alone. clientKinds() keeps the table's
 * order among the entries whose platform bits include this build's, and clientKind() searches that
 * filtered list.
 */
#include "ClientTable.h"

#include "ClientQueryKey.h"
#include "MumbleClient.h"
#include "TeamSpeak2Client.h"
#include "TeamSpeak3Client.h"
#include "TeamSpeak5Client.h"

namespace {

#ifdef Q_OS_WIN
// Any build other than Windows counts as Linux for the platform bits.
constexpr unsigned kThisPlatform = ClientKind::Windows;
#else
constexpr unsigned kThisPlatform = ClientKind::Linux;
#endif

// TeamSpeak 2's library is 32-bit and Mumble's D-Bus exists only where there is a session
// bus: neither is there for the Windows program.
const ClientKind kTable[] = {
    {"ts2", "TeamSpeak 2", nullptr, nullptr, nullptr, 0,
     [](const Endpoint&, const QString& directory) -> std::unique_ptr<ClientBackend> {
         return std::make_unique<TeamSpeak2Client>(directory);
     },
     [](const QString& directory) -> std::unique_ptr<RemoteLibrary> {
         return std::make_unique<LoadedRemoteLibrary>(directory);
     },
     ClientKind::Linux},
    {"ts3", "TeamSpeak 3", nullptr, "ts3-query", "the TeamSpeak 3 client's ClientQuery interface",
     TeamSpeak3Client::kDefaultPort,
     [](const Endpoint& at, const QString&) -> std::unique_ptr<ClientBackend> {
         return std::make_unique<TeamSpeak3Client>(at.host, at.port, clientQueryKey::find);
     },
     nullptr, ClientKind::Linux | ClientKind::Windows},
    {"ts5", "TeamSpeak 5", "TeamSpeak 5 and 6", "ts5-remote",
     "the TeamSpeak 5 or 6 client's Remote Apps interface", TeamSpeak5Client::kDefaultPort,
     [](const Endpoint& at, const QString& directory) -> std::unique_ptr<ClientBackend> {
         // The key file path is the program directory joined with the kind's file name.
         return std::make_unique<TeamSpeak5Client>(
             at.host, at.port,
             directory + QLatin1Char('/') + QLatin1String(TeamSpeak5Client::kKeyFileName));
     },
     nullptr, ClientKind::Linux | ClientKind::Windows},
    {"mumble", "Mumble", nullptr, nullptr, nullptr, 0,
     [](const Endpoint&, const QString&) -> std::unique_ptr<ClientBackend> {
         return std::make_unique<MumbleClient>(&MumbleClient::sessionBus);
     },
     nullptr, ClientKind::Linux},
};

} // namespace

const std::vector<const ClientKind*>& clientKinds() {
    // The list is built once, on first use. Its pointers point into kTable, which lasts for the
    // whole program, so callers may keep them.
    static const std::vector<const ClientKind*> kinds = [] {
        std::vector<const ClientKind*> here;
        for (const ClientKind& kind : kTable) {
            if (kind.platforms & kThisPlatform) {
                here.push_back(&kind);
            }
        }
        return here;
    }();
    return kinds;
}

const ClientKind* clientKind(const QString& option) {
    for (const ClientKind* kind : clientKinds()) {
        // A kind absent from this platform is never found, so "ts2" or "mumble" in a Windows build
        // is an unknown client.
        if (option == QLatin1String(kind->option)) {
            return kind;
        }
    }
    return nullptr;
}
