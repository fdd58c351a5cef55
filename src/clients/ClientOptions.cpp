/*
 * Turns the program's arguments into either ClientOptions or a text to print with an exit code,
 * and builds the remote-control layer those options describe. parseCommandLine takes its options
 * from clientKinds(), adding one endpoint option for each kind that has an endpointOption. It
 * checks in this order: parse errors and extra arguments, then --help, --version and
 * --list-clients, then the client named by --client or the environment, then each endpoint given.
 * Endpoint values pass only through parseEndpoint and isDnsName. makeClientLayer then returns
 * either a kind's library alone or a ClientChooser over the back-ends of the chosen kind, or of
 * every kind.
 */
#include "ClientOptions.h"

#include "ClientChooser.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace {

const QString kProgram = QStringLiteral("staticor");

// "a, b or c".
QString listed(const QStringList& items) {
    // All items but the last are joined with commas and the last with "or", so {"a", "b", "c"}
    // gives "a, b or c". A single item comes back as it is, and an empty list gives an empty
    // string.
    if (items.size() < 2) {
        return items.join(QString());
    }
    return items.first(items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") +
           items.last();
}

// "auto (the first one found: TeamSpeak 2, ...), ts2, ts3, ts5 (TeamSpeak 5 and 6) or mumble".
QString clientChoices(bool described) {
    QStringList titles;
    // auto comes first and the kinds follow clientKinds(), so only this platform's kinds appear,
    // in detection order. With described set, auto gains the titles it searches and each kind
    // gains its note.
    QStringList options{ClientOptions::kAuto};
    for (const ClientKind* kind : clientKinds()) {
        titles << QLatin1String(kind->title);
        QString option = QLatin1String(kind->option);
        if (described && kind->note) {
            option += QStringLiteral(" (%1)").arg(QLatin1String(kind->note));
        }
        options << option;
    }
    if (described) {
        options[0] += QStringLiteral(" (the first one found: %1)").arg(titles.join(", "));
    }
    return listed(options);
}

CommandLine failure(const QString& text) {
    // The text goes to standard error with the program's prefix and a newline, as in "staticor:
    // unexpected argument "x"". options stays empty, so nothing runs, and the exit code is 2.
    CommandLine result;
    result.error = kProgram + QStringLiteral(": ") + text + QLatin1Char('\n');
    result.exitCode = 2;
    return result;
}

// The client named by value, or why it cannot be used (from names where it was given).
std::optional<QString> clientNamed(const QString& value, const QString& where, QString& problem) {
    // Only auto, or the option of a kind on this platform, is accepted, because clientKind()
    // searches clientKinds(). The match is exact and case-sensitive. where names the source in the
    // text, as in "--client: unknown client "x" (choose ...)".
    if (value == ClientOptions::kAuto || clientKind(value)) {
        return value;
    }
    problem = QStringLiteral("%1: unknown client \"%2\" (choose %3)")
                  .arg(where, value, clientChoices(false));
    return std::nullopt;
}

// One line per client kind: option, title, endpoint option and default endpoint ("-" for
// none), separated by tabs, for the scripts.
QString clientList() {
    QString out;
    for (const ClientKind* kind : clientKinds()) {
        const bool listens = kind->endpointOption != nullptr;
        const Endpoint at = kind->defaultEndpoint();
        out += QStringLiteral("%1\t%2\t%3\t%4\n")
                   .arg(QLatin1String(kind->option), QLatin1String(kind->title),
                        listens ? QStringLiteral("--") + QLatin1String(kind->endpointOption)
                                : QStringLiteral("-"),
                        listens ? at.host + QLatin1Char(':') + QString::number(at.port)
                                : QStringLiteral("-"));
    }
    return out;
}

// A DNS name: dot-separated labels of letters, digits and hyphens, none starting or ending
// with a hyphen, at most 63 characters each and 253 in all; a final dot is allowed.
bool isDnsName(QString name) {
    // One trailing dot is dropped before counting, so "host.example." is checked as
    // "host.example". A lone "." becomes empty and is refused, and "a.." keeps an empty label and
    // fails below.
    if (name.endsWith(QLatin1Char('.'))) {
        name.chop(1);
    }
    if (name.isEmpty() || name.size() > 253) {
        return false;
    }
    // Each label is 1 to 63 characters, starts and ends with a letter or digit, and may have
    // hyphens only inside. An empty label, as from a leading dot or "..", fails, and so does "-a".
    // The expression is built once.
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    const QStringList labels = name.split(QLatin1Char('.'));
    return std::all_of(labels.begin(), labels.end(),
                       [](const QString& l) { return label.match(l).hasMatch(); });
}

// HOST:PORT or [IPV6]:PORT, the port in digits from 1 to 65535, the host an address or a DNS
// name: nothing else reaches the resolver. Only the characters of those are let through
// before the host is read as an address, since QHostAddress overlooks blanks around one.
bool parseEndpoint(const QString& text, QString& host, quint16& port) {
    // \A and \z anchor the whole text, so nothing can follow the port. The bracketed form takes
    // hex digits, colons and dots; the plain form takes letters, digits, dots and hyphens. A bare
    // IPv6 address, having colons, never matches and needs brackets. The port is 1 to 5 digits.
    static const QRegularExpression form(
        QStringLiteral("\\A(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9.-]+)):([0-9]{1,5})\\z"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return false;
    }
    // Five digits can still be out of range: "99999" gives 99999 and is refused, and "0" or
    // "00000" gives 0 and is refused.
    const uint number = match.captured(3).toUInt();
    if (number == 0 || number > 65535) {
        return false;
    }
    // Which alternative matched decides how the host is judged.
    const bool bracketed = match.hasCaptured(1) && !match.captured(1).isEmpty();
    const QString name = bracketed ? match.captured(1) : match.captured(2);
    const QHostAddress address(name);
    if (bracketed ? address.protocol() != QAbstractSocket::IPv6Protocol
                  : (address.isNull() && !isDnsName(name))) {
        return false;
    }
    // The host is stored without brackets, so "[::1]:9000" gives host "::1" and port 9000.
    host = name;
    port = quint16(number);
    return true;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments, const QString& environmentClient,
                             const QString& version) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays radio static and a microphone click while others talk in a voice "
                       "client."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption showVersion({QStringLiteral("v"), QStringLiteral("version")},
                                         QStringLiteral("Shows the version and ends."));
    const QCommandLineOption listClients(
        QStringLiteral("list-clients"),
        QStringLiteral("Lists the voice clients that can be chosen, one a line (name, title, "
                       "endpoint option, default endpoint) and ends."));
    const QCommandLineOption client(
        QStringLiteral("client"),
        QStringLiteral("The voice client to follow: %1. Default: $STATICOR_CLIENT, else auto.")
            .arg(clientChoices(true)),
        QStringLiteral("client"));
    // --help is an ordinary option here, so it is answered below as a result and does not go
    // through the parser's own handling.
    parser.addOptions({help, showVersion, listClients, client});
    // Each client that listens somewhere has an option naming where.
    std::map<const ClientKind*, QCommandLineOption> endpointOptions;
    for (const ClientKind* kind : clientKinds()) {
        if (!kind->endpointOption) {
            continue;
        }
        const Endpoint at = kind->defaultEndpoint();
        const QCommandLineOption option(
            QLatin1String(kind->endpointOption),
            QStringLiteral("Where %1 listens, as HOST:PORT or [IPV6]:PORT. Default: %2:%3.")
                .arg(QLatin1String(kind->endpointWhat), at.host, QString::number(at.port)),
            QStringLiteral("host:port"));
        parser.addOption(option);
        endpointOptions.emplace(kind, option);
    }

    // parse() is used rather than process(), so an unknown option or a missing value becomes a
    // failure with exit code 2 instead of ending the program.
    if (!parser.parse(arguments)) {
        return failure(parser.errorText());
    }
    // Only the first extra argument is named in the error.
    if (!parser.positionalArguments().isEmpty()) {
        return failure(
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    }
    if (parser.isSet(help)) {
        CommandLine result;
        // Without multiline matching, ^ matches only at the start of the help text, so just the
        // usage line's program name is replaced, and the help reads the same however the program
        // was started.
        result.output = parser.helpText().replace(
            QRegularExpression(QStringLiteral("^Usage: \\S+")), QStringLiteral("Usage: staticor"));
        return result;
    }
    if (parser.isSet(showVersion)) {
        CommandLine result;
        result.output = kProgram + QLatin1Char(' ') + version + QLatin1Char('\n');
        return result;
    }
    if (parser.isSet(listClients)) {
        CommandLine result;
        result.output = clientList();
        return result;
    }

    ClientOptions options;
    QString problem;
    // --client wins. STATICOR_CLIENT is used only when --client is absent, and an empty value
    // leaves auto.
    if (parser.isSet(client)) {
        const auto chosen = clientNamed(parser.value(client), QStringLiteral("--client"), problem);
        if (!chosen) {
            return failure(problem);
        }
        options.client = *chosen;
    } else if (!environmentClient.isEmpty()) {
        const auto chosen =
            clientNamed(environmentClient, QStringLiteral("STATICOR_CLIENT"), problem);
        if (!chosen) {
            return failure(problem);
        }
        options.client = *chosen;
    }
    // Only the endpoints given are stored; endpointOf falls back to the kind's default for the
    // rest. The first bad value ends parsing.
    for (const auto& [kind, option] : endpointOptions) {
        if (!parser.isSet(option)) {
            continue;
        }
        Endpoint at;
        if (!parseEndpoint(parser.value(option), at.host, at.port)) {
            return failure(QStringLiteral("--%1: \"%2\" is not HOST:PORT")
                               .arg(QLatin1String(kind->endpointOption), parser.value(option)));
        }
        // The key is the kind's option string, the same key endpointOf looks up.
        options.endpoints.insert(QLatin1String(kind->option), at);
    }
    CommandLine result;
    result.options = options;
    return result;
}

std::unique_ptr<RemoteLibrary> makeClientLayer(const ClientOptions& options,
                                               const QString& programDirectory,
                                               std::function<void(const QString&)> trace) {
    // chosen is null for auto, because clientKind matches only the kinds' options. When the kind
    // offers its library alone, trace is not used.
    const ClientKind* chosen = clientKind(options.client);
    if (chosen && chosen->alone) {
        // Exactly the library, as before there were other clients.
        return chosen->alone(programDirectory);
    }
    std::vector<std::unique_ptr<ClientBackend>> backends;
    for (const ClientKind* kind : clientKinds()) {
        // For auto, every kind of this platform gets a back-end in clientKinds() order, and that
        // becomes the chooser's looking order. Otherwise only the chosen kind gets one, still
        // behind a chooser.
        if (!chosen || kind == chosen) {
            backends.push_back(kind->make(options.endpointOf(*kind), programDirectory));
        }
    }
    return std::make_unique<ClientChooser>(std::move(backends), std::move(trace));
}
