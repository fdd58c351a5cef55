/*
 * Tests the command line end to end: the client choice from the option or the environment value,
 * HOST:PORT endpoints with their defaults, the error text and status 2 for bad input, and help,
 * version and the client list. Each case goes through parse, which puts the program name first and
 * fixes the version at 1.0.4, and checks the result's options, exitCode, error and output. One
 * test builds a client layer and reads its not-found text to see which clients are looked for and
 * in what order. The last test reads the ClientQuery key out of ini text.
 */
#include "clients/ClientOptions.h"

#include "clients/ClientQueryKey.h"

#include <gtest/gtest.h>

namespace {

// The arguments are taken by value so the program name can go in front; environment stands for the
// STATICOR_CLIENT value.
CommandLine parse(QStringList arguments, const QString& environment = {}) {
    arguments.prepend(QStringLiteral("staticor"));
    return parseCommandLine(arguments, environment, QStringLiteral("1.0.4"));
}

// clientKind's result is dereferenced unchecked, so only the names of listed clients are passed
// here.
Endpoint endpointOf(const ClientOptions& options, const char* client) {
    return options.endpointOf(*clientKind(QLatin1String(client)));
}

} // namespace

TEST(CommandLine, AutoUnlessTheOptionOrTheEnvironmentNamesAClient) {
    const CommandLine plain = parse({});
    ASSERT_TRUE(plain.options);
    EXPECT_EQ(plain.options->client, "auto");
    EXPECT_EQ(endpointOf(*plain.options, "ts3").host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(endpointOf(*plain.options, "ts3").port, 25639);

    EXPECT_EQ(parse({}, "ts2").options->client, "ts2");
    // The option wins over the environment.
    EXPECT_EQ(parse({"--client=ts3"}, "ts2").options->client, "ts3");
    // Both the --client=x and the --client x forms are taken, and auto given as an option still
    // wins over the environment.
    EXPECT_EQ(parse({"--client", "auto"}, "ts3").options->client, "auto");
    EXPECT_EQ(parse({"--client=ts5"}).options->client, "ts5");
    EXPECT_EQ(parse({}, "ts5").options->client, "ts5");
    EXPECT_EQ(parse({"--client=mumble"}, "ts3").options->client, "mumble");
    EXPECT_EQ(parse({}, "mumble").options->client, "mumble");
    EXPECT_EQ(endpointOf(*plain.options, "ts5").host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(endpointOf(*plain.options, "ts5").port, 5899);
}

TEST(CommandLine, AnUnknownClientOrAWrongEndpointEndsWithStatusTwoAndSaysWhy) {
    for (const auto& [arguments, environment, says] :
         std::vector<std::tuple<QStringList, QString, QString>>{
             {{"--client=ts4"}, {}, "--client: unknown client \"ts4\""},
             {{"--client=murmur"},
              {},
              "--client: unknown client \"murmur\" (choose auto, ts2, ts3, ts5 or mumble)"},
             {{}, "teamspeak", "STATICOR_CLIENT: unknown client \"teamspeak\""},
             {{"--bogus"}, {}, "Unknown option 'bogus'"},
             {{"stray"}, {}, "unexpected argument \"stray\""},
             {{"--ts3-query=localhost"}, {}, "--ts3-query: \"localhost\" is not HOST:PORT"},
             {{"--ts3-query=:25639"}, {}, "is not HOST:PORT"},
             {{"--ts3-query=h:70000"}, {}, "is not HOST:PORT"},
             {{"--ts5-remote=5899"}, {}, "--ts5-remote: \"5899\" is not HOST:PORT"},
             {{"--ts5-remote=[]:5899"}, {}, "--ts5-remote: \"[]:5899\" is not HOST:PORT"},
         }) {
        // Each bad case ends with no options, status 2, an error beginning with the program name
        // and containing the given text, and nothing on output.
        const CommandLine result = parse(arguments, environment);
        EXPECT_FALSE(result.options) << says.toStdString();
        EXPECT_EQ(result.exitCode, 2) << says.toStdString();
        EXPECT_TRUE(result.error.startsWith("staticor: ")) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(says)) << result.error.toStdString();
        EXPECT_TRUE(result.output.isEmpty());
    }
}

// Only an address or a DNS name reaches the resolver, with a port in digits.
TEST(CommandLine, AnEndpointIsAHostNameOrAddressAndAPortInDigits) {
    // Refused: unbracketed IPv6, signs, spaces, hex, ports 0 and over 65535, whitespace or
    // newlines anywhere, hyphens at a label's edge, empty labels, brackets around anything but
    // IPv6, an unclosed bracket, a 10000-character host, a 64-character label (DNS allows 63) and
    // a non-ASCII name.
    for (const QString& refused : {QStringLiteral("::1"),
                                   QStringLiteral("::1:25639"),
                                   QStringLiteral("h:+80"),
                                   QStringLiteral("h: 80"),
                                   QStringLiteral("h:0x50"),
                                   QStringLiteral("h:0"),
                                   QStringLiteral("h:65536"),
                                   QStringLiteral("h:000080000"),
                                   QStringLiteral("bad host:80"),
                                   QStringLiteral("a\nb:80"),
                                   QStringLiteral("8\n\n:78"),
                                   QStringLiteral(" 8:78"),
                                   QStringLiteral("h:80\n"),
                                   QStringLiteral("-h:80"),
                                   QStringLiteral("h-.x:80"),
                                   QStringLiteral("a..b:80"),
                                   QStringLiteral("[127.0.0.1]:80"),
                                   QStringLiteral("[ts.example.org]:80"),
                                   QStringLiteral("[::1:80"),
                                   QString(10000, QLatin1Char('a')) + QStringLiteral(":80"),
                                   QString(64, QLatin1Char('a')) + QStringLiteral(".org:80"),
                                   QStringLiteral("J\u00f6rg.example:80")}) {
        const CommandLine result = parse({QStringLiteral("--ts3-query=") + refused});
        EXPECT_FALSE(result.options) << refused.left(40).toStdString();
        EXPECT_EQ(result.exitCode, 2) << refused.left(40).toStdString();
        EXPECT_TRUE(result.error.contains("is not HOST:PORT")) << result.error.toStdString();
    }
    // Accepted: brackets are removed from IPv6 hosts, while a trailing dot and an xn-- label are
    // kept as given.
    for (const auto& [given, host, port] : std::vector<std::tuple<QString, QString, int>>{
             {"127.0.0.1:1", "127.0.0.1", 1},
             {"localhost:65535", "localhost", 65535},
             {"[::1]:25639", "::1", 25639},
             {"[fe80::1:2]:5899", "fe80::1:2", 5899},
             {"ts.example.org.:9987", "ts.example.org.", 9987},
             {"xn--bcher-kva.example:80", "xn--bcher-kva.example", 80},
         }) {
        const CommandLine result = parse({QStringLiteral("--ts5-remote=") + given});
        ASSERT_TRUE(result.options) << given.toStdString() << result.error.toStdString();
        EXPECT_EQ(endpointOf(*result.options, "ts5").host, host);
        EXPECT_EQ(endpointOf(*result.options, "ts5").port, port);
    }
}

TEST(CommandLine, HelpAndVersionPrintAndEnd) {
    // Help and version both end with status 0 and no options; simplified() folds line breaks, so
    // the help sentence may wrap anywhere.
    const CommandLine help = parse({"--help"});
    EXPECT_FALSE(help.options);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.startsWith("Usage: staticor")) << help.output.toStdString();
    EXPECT_TRUE(help.output.contains("--client <client>"));
    EXPECT_TRUE(help.output.contains("--ts3-query <host:port>"));
    EXPECT_TRUE(help.output.contains("--ts5-remote <host:port>"));
    EXPECT_TRUE(help.output.simplified().contains(
        "TeamSpeak 5, Mumble), ts2, ts3, ts5 (TeamSpeak 5 and 6) or mumble"))
        << help.output.toStdString();

    const CommandLine version = parse({"--version"});
    EXPECT_FALSE(version.options);
    EXPECT_EQ(version.output, QStringLiteral("staticor 1.0.4\n"));
}

TEST(CommandLine, TheClientQueryEndpointIsHostAndPort) {
    // --ts3-query moves only the ts3 endpoint; ts5 keeps 5899.
    const CommandLine result = parse({"--ts3-query=[::1]:10011"});
    ASSERT_TRUE(result.options);
    EXPECT_EQ(endpointOf(*result.options, "ts3").host, QStringLiteral("::1"));
    EXPECT_EQ(endpointOf(*result.options, "ts3").port, 10011);
    EXPECT_EQ(endpointOf(*result.options, "ts5").port, 5899);
    const CommandLine remote = parse({"--client=ts5", "--ts5-remote=localhost:5900"});
    ASSERT_TRUE(remote.options);
    EXPECT_EQ(endpointOf(*remote.options, "ts5").host, QStringLiteral("localhost"));
    EXPECT_EQ(endpointOf(*remote.options, "ts5").port, 5900);
}

// The clients looked for, in order, as the not-found text names them; nothing is contacted
// before the first call of an operation that needs a client.
TEST(CommandLine, TheClientsLookedForFollowTheChoice) {
    // The ts5 endpoint is set to 5901 so its text can be told from the default, with an ini path
    // that does not exist; the last error is read straight after the layer is made, before any
    // operation.
    auto lookedFor = [](const char* client) {
        ClientOptions options;
        options.client = QLatin1String(client);
        options.endpoints.insert(QStringLiteral("ts5"), {QStringLiteral("127.0.0.1"), 5901});
        const auto layer = makeClientLayer(options, QStringLiteral("/nonexistent"), {});
        char text[512] = {};
        layer->tsrGetLastError(text, sizeof text);
        return QString::fromLocal8Bit(text);
    };
    const QString all = lookedFor("auto");
    const qsizetype ts2 = all.indexOf(QStringLiteral("TeamSpeak 2"));
    const qsizetype ts3 = all.indexOf(QStringLiteral("TeamSpeak 3 ClientQuery 127.0.0.1:25639"));
    const qsizetype ts5 = all.indexOf(QStringLiteral("TeamSpeak 5 127.0.0.1:5901"));
    // ts2 >= 0 together with the strict order means all three were found, in the order TeamSpeak
    // 2, 3, 5.
    EXPECT_TRUE(ts2 >= 0 && ts2 < ts3 && ts3 < ts5) << all.toStdString();
    const QString five = lookedFor("ts5");
    EXPECT_TRUE(five.contains(QStringLiteral("TeamSpeak 5 127.0.0.1:5901"))) << five.toStdString();
    EXPECT_FALSE(five.contains(QStringLiteral("TeamSpeak 3"))) << five.toStdString();
    EXPECT_FALSE(lookedFor("ts3").contains("TeamSpeak 5"));
}

// The scripts learn every client from this list: one line each, in the order auto looks.
TEST(CommandLine, TheClientsAreListedForTheScripts) {
    const CommandLine list = parse({"--list-clients"});
    EXPECT_FALSE(list.options);
    EXPECT_EQ(list.exitCode, 0);
    // Four tab-separated fields per line: the name for --client, the label, the endpoint option or
    // "-", and its default or "-".
    EXPECT_EQ(list.output, QStringLiteral("ts2\tTeamSpeak 2\t-\t-\n"
                                          "ts3\tTeamSpeak 3\t--ts3-query\t127.0.0.1:25639\n"
                                          "ts5\tTeamSpeak 5\t--ts5-remote\t127.0.0.1:5899\n"
                                          "mumble\tMumble\t-\t-\n"));
    // Every client listed can be chosen, and each endpoint option is taken.
    for (const QString& line : list.output.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        ASSERT_EQ(fields.size(), 4) << line.toStdString();
        QStringList arguments{"--client=" + fields[0]};
        // For each client with an endpoint option, port 4242 is given and must come back for that
        // client.
        if (fields[2] != "-") {
            arguments << fields[2] + "=127.0.0.1:4242";
        }
        const CommandLine chosen = parse(arguments);
        ASSERT_TRUE(chosen.options) << chosen.error.toStdString();
        EXPECT_EQ(chosen.options->client, fields[0]);
        if (fields[2] != "-") {
            EXPECT_EQ(endpointOf(*chosen.options, fields[0].toLatin1().constData()).port, 4242);
        }
    }
}

TEST(ClientQueryKey, TheKeyIsTheGeneralGroupsApiKey) {
    // Only api_key under [General] counts: CRLF line ends are taken, spaces around the key and the
    // value are trimmed, and a key in another group or no key at all gives an empty text.
    EXPECT_EQ(clientQueryKey::fromIni("[General]\r\napi_key=ABCD-1234\r\n"), "ABCD-1234");
    EXPECT_EQ(clientQueryKey::fromIni("[Other]\napi_key=NO\n[General]\nx=1\n api_key = YES \n"),
              "YES");
    EXPECT_EQ(clientQueryKey::fromIni("[Other]\napi_key=NO\n"), "");
    EXPECT_EQ(clientQueryKey::fromIni(""), "");
}
