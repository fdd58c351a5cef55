/*
 * Tests the simulated client's command language. splitWords breaks a line into words, with quotes
 * grouping blanks. parseCommand turns the words into a Command with a kind, numbers and texts, or
 * writes an exact error message. parseScenario and parseInteractiveLine build on both, for timed
 * scripts and for typed lines. The RemoteApps dialect adds tab and revoke, which the default
 * dialect refuses by name. The last test replays the built-in demo scenario as a listener would,
 * tracking who talks and when.
 */
#include "Command.h"

#include "ClientState.h"
#include "Scenario.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace tsremote;

namespace {

// Splits and then parses a line. The parser's error text is handed back through why when asked, so
// a test can check the Command and the message from one call.
std::optional<Command> parse(const std::string& line, std::string* why = nullptr) {
    std::string error;
    const auto words = splitWords(line);
    EXPECT_TRUE(words.has_value()) << line;
    std::optional<Command> c = parseCommand(*words, error);
    if (why) {
        *why = error;
    }
    return c;
}

// Expects the line to be refused and returns the parser's message, so tests can compare its exact
// wording.
std::string errorOf(const std::string& line) {
    std::string why;
    EXPECT_FALSE(parse(line, &why).has_value()) << line;
    return why;
}

} // namespace

// Runs of blanks and tabs separate words. Quotes keep blanks inside one word and may sit in the
// middle of a word. A pair of empty quotes yields an empty word, and a lone carriage return yields
// no words. An unclosed quote makes the whole split fail instead of giving a partial list.
TEST(Words, BlanksSeparateAndQuotesKeepThem) {
    EXPECT_EQ(*splitWords("join  7\t\"DLH 123\"  1"),
              (std::vector<std::string>{"join", "7", "DLH 123", "1"}));
    EXPECT_EQ(*splitWords("self 1 \"\""), (std::vector<std::string>{"self", "1", ""}));
    EXPECT_EQ(*splitWords("a\"b c\"d"), (std::vector<std::string>{"ab cd"}));
    EXPECT_EQ(*splitWords("  \r"), std::vector<std::string>{});
    EXPECT_FALSE(splitWords("join 7 \"open").has_value());
}

// Given only an ID and a name, join fills the four remaining numbers with 1, 0, 0, 0. When all
// five numbers are given, they are kept in order with negatives allowed, and the name goes to
// texts, not numbers.
TEST(Commands, JoinDefaultsAndMasks) {
    const Command plain = *parse("join 7 EDDH_TWR");
    EXPECT_EQ(plain.kind, Command::Join);
    EXPECT_EQ(plain.numbers, (std::vector<int32_t>{7, 1, 0, 0, 0}));
    EXPECT_EQ(plain.texts, std::vector<std::string>{"EDDH_TWR"});
    const Command full = *parse("join -2 X 3 9 8 -1");
    EXPECT_EQ(full.numbers, (std::vector<int32_t>{-2, 3, 9, 8, -1}));
}

// Quoted texts keep their blanks, and a version splits on dots into four signed numbers. When fail
// gets no text, it still fills a last-error text of its own.
TEST(Commands, TextsAndNumbers) {
    EXPECT_EQ(parse("connect 127.0.0.1:8767")->texts[0], "127.0.0.1:8767");
    EXPECT_EQ(parse("connect 1.2.3.4:1 \"My Net\"")->texts[1], "My Net");
    EXPECT_EQ(parse("version 2.0.-1.60")->numbers, (std::vector<int32_t>{2, 0, -1, 60}));
    EXPECT_EQ(parse("server Win32 \"Hello there\"")->texts,
              (std::vector<std::string>{"Win32", "Hello there"}));
    const Command fail = *parse("fail tsrGetPlayers 5");
    EXPECT_EQ(fail.numbers[0], 5);
    EXPECT_EQ(fail.texts[0], "tsrGetPlayers");
    EXPECT_FALSE(fail.texts[1].empty()) << "a failure always has a last-error text";
    EXPECT_EQ(parse("fail tsrGetSpeakers -7 \"Bad thing\"")->texts[1], "Bad thing");
    EXPECT_EQ(parse("stall 0")->numbers[0], 0);
    EXPECT_EQ(parse("crowd 1023")->numbers[0], 1023);
    EXPECT_EQ(parse("quit")->kind, Command::Quit);
    // Thirty bytes is the longest nickname accepted; the 31-byte case is refused in
    // MistakesAreNamed.
    EXPECT_EQ(parse(std::string("self 1 ") + std::string(30, 'N'))->texts[0], std::string(30, 'N'));
}

// Each refusal names its cause and quotes the offending word. An ID that does not fit in 32 bits,
// or has trailing letters, is a bad ID. A version needs exactly four dotted numbers. stall takes 0
// to 60000 ms and crowd takes 0 to 65536. Argument counts are checked per command, in both
// directions.
TEST(Commands, MistakesAreNamed) {
    EXPECT_EQ(errorOf("jump 7"), "unknown command 'jump'");
    EXPECT_EQ(errorOf("join X EDDH"), "bad player ID 'X'");
    EXPECT_EQ(errorOf("join 7 A 1 2 3 4 5"), "wrong number of arguments for 'join'");
    EXPECT_EQ(errorOf("talk"), "wrong number of arguments for 'talk'");
    EXPECT_EQ(errorOf("disconnect now"), "wrong number of arguments for 'disconnect'");
    EXPECT_EQ(errorOf("talk 99999999999"), "bad player ID '99999999999'");
    EXPECT_EQ(errorOf("talk 7x"), "bad player ID '7x'");
    EXPECT_EQ(errorOf("version 2.0.32"), "bad version '2.0.32' (A.B.C.D)");
    EXPECT_EQ(errorOf("version 2.0.32.60.1"), "bad version '2.0.32.60.1' (A.B.C.D)");
    EXPECT_EQ(errorOf("version 2.x.32.60"), "bad version '2.x.32.60' (A.B.C.D)");
    EXPECT_EQ(errorOf("fail tsrGetLastError 3"), "unknown function 'tsrGetLastError'");
    EXPECT_EQ(errorOf("stall -1"), "stall of -1 ms is outside 0..60000");
    EXPECT_EQ(errorOf("crowd -1"), "crowd of -1 is outside 0..65536");
    EXPECT_EQ(errorOf(std::string("self 1 ") + std::string(31, 'N')),
              "nickname longer than 30 bytes");
}

// fail accepts library function names and the listed client query commands, matched
// case-sensitively.
TEST(Commands, FailNamesALibraryFunctionOrAClientQueryCommand) {
    for (const char* name :
         {"whoami", "clientlist", "servervariable", "serverconnectinfo", "clientvariable"}) {
        const std::optional<Command> c = parse(std::string("fail ") + name + " 1796");
        ASSERT_TRUE(c.has_value()) << name;
        EXPECT_EQ(c->kind, Command::Fail);
        EXPECT_EQ(c->texts[0], name);
        EXPECT_EQ(c->numbers[0], 1796);
        EXPECT_TRUE(isQueryCommand(name)) << name;
    }
    EXPECT_FALSE(isQueryCommand("tsrGetPlayers"));
    EXPECT_FALSE(isQueryCommand("auth")) << "auth is never failed";
    // Without a text, a query command gets the client's own words for a code it uses.
    EXPECT_EQ(parse("fail whoami 1796")->texts[1], "currently not possible");
    EXPECT_EQ(parse("fail clientlist 512")->texts[1], "invalid clientID");
    EXPECT_EQ(parse("fail clientvariable 4242")->texts[1], "clientvariable failed with code 4242");
    EXPECT_EQ(parse("fail whoami 1796 \"lost it\"")->texts[1], "lost it");
    // A library function keeps its own default even for such a code.
    EXPECT_EQ(parse("fail tsrGetPlayers 512")->texts[1], "tsrGetPlayers failed with code 512");
    EXPECT_EQ(parse("fail whoami 0")->numbers[0], 0);
    EXPECT_EQ(errorOf("fail whoamI 1796"), "unknown function 'whoamI'");
    // auth is not among the query commands, so fail refuses it as an unknown function.
    EXPECT_EQ(errorOf("fail auth 1796"), "unknown function 'auth'");
}

// The default dialect refuses tab and revoke with a message naming the program that knows them.
// Under RemoteApps both parse, take no arguments, and the common commands are unchanged.
TEST(Commands, TabAndRevokeBelongToTheRemoteAppsDialect) {
    std::string error;
    EXPECT_FALSE(parseCommand({"tab"}, error).has_value());
    EXPECT_EQ(error, "'tab' is a command of ts5-client-sim");
    EXPECT_FALSE(parseCommand({"revoke"}, error).has_value());
    EXPECT_EQ(error, "'revoke' is a command of ts5-client-sim");
    EXPECT_EQ(parseCommand({"tab"}, error, Dialect::RemoteApps)->kind, Command::Tab);
    EXPECT_EQ(parseCommand({"revoke"}, error, Dialect::RemoteApps)->kind, Command::Revoke);
    EXPECT_FALSE(parseCommand({"tab", "2"}, error, Dialect::RemoteApps).has_value());
    EXPECT_EQ(error, "wrong number of arguments for 'tab'");
    // The common commands stay the same in either.
    EXPECT_EQ(parseCommand({"talk", "2"}, error, Dialect::RemoteApps)->kind, Command::Talk);

    // The dialect also reaches scenarios. 'at 2' becomes 2000000 microseconds, and the revoke line
    // after it, which has no time, shares that time.
    const auto s =
        parseScenario("connect 1.2.3.4:5\nat 2 tab\nrevoke\n", error, Dialect::RemoteApps);
    ASSERT_TRUE(s.has_value()) << error;
    ASSERT_EQ(s->lines.size(), 3u);
    EXPECT_EQ(s->lines[1].command.kind, Command::Tab);
    EXPECT_EQ(s->lines[1].at.count(), 2000000);
    EXPECT_EQ(s->lines[2].command.kind, Command::Revoke);
    // The same script under the default dialect fails, and the error is prefixed with the script's
    // line number.
    EXPECT_FALSE(parseScenario("connect 1.2.3.4:5\nat 2 tab\n", error).has_value());
    EXPECT_EQ(error, "line 2: 'tab' is a command of ts5-client-sim");
    EXPECT_EQ(parseInteractiveLine("  tab ", error, Dialect::RemoteApps)->kind, Command::Tab);
    EXPECT_FALSE(parseInteractiveLine("revoke", error).has_value());
    EXPECT_EQ(error, "'revoke' is a command of ts5-client-sim");

    // To the state they are nothing.
    ClientState state;
    state.apply(*parseCommand({"connect", "1.2.3.4:5"}, error));
    const std::vector<uint8_t> before = state.answer(Request{kRequestMagic, OpServerInfo, 1});
    EXPECT_TRUE(state.apply(*parseCommand({"tab"}, error, Dialect::RemoteApps)));
    EXPECT_TRUE(state.apply(*parseCommand({"revoke"}, error, Dialect::RemoteApps)));
    EXPECT_TRUE(state.connected());
    EXPECT_EQ(state.answer(Request{kRequestMagic, OpServerInfo, 1}), before);
}

// Comments and blank lines are skipped but still counted, so the first timed command keeps line
// number 5. A line without 'at' takes the time of the line before it. duration is the last time
// given, here 10 s.
TEST(Scenarios, TimesContinuationLinesAndComments) {
    std::string error;
    const auto s = parseScenario("connect 1.2.3.4:5\n"
                                 "# a comment\n"
                                 "\n"
                                 "   # an indented comment\n"
                                 "at 1.5 talk 2\n"
                                 "talk 3\n"
                                 "at 1.5 stop 2\n"
                                 "at 10 quit\n",
                                 error);
    ASSERT_TRUE(s.has_value()) << error;
    ASSERT_EQ(s->lines.size(), 5u);
    EXPECT_EQ(s->lines[0].at.count(), 0);
    EXPECT_EQ(s->lines[1].at.count(), 1500000);
    EXPECT_EQ(s->lines[1].lineNumber, 5);
    EXPECT_EQ(s->lines[2].at.count(), 1500000) << "runs together with the line before";
    EXPECT_EQ(s->lines[2].command.kind, Command::Talk);
    EXPECT_EQ(s->duration().count(), 10000000);
}

// Times must be non-negative numbers that never go back. An 'at' with no time is reported as an
// empty bad time, and splitting errors carry the line number too.
TEST(Scenarios, MistakesCarryTheirLineNumber) {
    std::string error;
    EXPECT_FALSE(parseScenario("at 1 talk 2\n\nat 0.5 stop 2\n", error));
    EXPECT_EQ(error, "line 3: time 0.5 is earlier than the line before");
    EXPECT_FALSE(parseScenario("talk 2\nat 1 whistle\n", error));
    EXPECT_EQ(error, "line 2: unknown command 'whistle'");
    EXPECT_FALSE(parseScenario("at soon talk 2\n", error));
    EXPECT_EQ(error, "line 1: bad time 'soon'");
    EXPECT_FALSE(parseScenario("at -1 talk 2\n", error));
    EXPECT_EQ(error, "line 1: bad time '-1'");
    EXPECT_FALSE(parseScenario("at\n", error));
    EXPECT_EQ(error, "line 1: bad time ''");
    EXPECT_FALSE(parseScenario("# ok\njoin 2 \"X\n", error));
    EXPECT_EQ(error, "line 2: unterminated quote");
}

// A blank or comment-only typed line gives neither a command nor an error. A typed line starting
// with 'at' is refused with a message.
TEST(Scenarios, TypedLines) {
    std::string error;
    EXPECT_FALSE(parseInteractiveLine("   ", error).has_value());
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(parseInteractiveLine("# note", error).has_value());
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(parseInteractiveLine("at 1 talk 2", error).has_value());
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(parseInteractiveLine("talk 2", error)->kind, Command::Talk);
}

// The demo must last 50 to 70 s. Replayed in order, it must show overlapping talk, at least four
// distinct speakers, one transmission under a second, the local user talking, a join after time
// zero and a leave. Every talk must be stopped by the end.
TEST(Scenarios, TheDemoIsAMinuteOfVariedTraffic) {
    std::string error;
    const auto demo = parseScenario(demoScenario(), error);
    ASSERT_TRUE(demo.has_value()) << error;
    EXPECT_GE(demo->duration(), std::chrono::seconds(50));
    EXPECT_LE(demo->duration(), std::chrono::seconds(70));

    // Follow the speakers through the demo.
    std::vector<int32_t> talking;
    std::map<int32_t, std::chrono::microseconds> startedAt;
    // Holds 1 until a self command names the local user, so the local-talk check follows the
    // current own ID.
    int32_t localUser = 1;
    size_t mostAtOnce = 0;
    bool shortOne = false, localTalked = false, joinedLater = false, left = false;
    std::set<int32_t> speakersSeen;
    for (const Scenario::Line& line : demo->lines) {
        const Command& c = line.command;
        if (c.kind == Command::Self) {
            localUser = c.numbers[0];
        } else if (c.kind == Command::Talk) {
            talking.push_back(c.numbers[0]);
            startedAt[c.numbers[0]] = line.at;
            speakersSeen.insert(c.numbers[0]);
            localTalked |= c.numbers[0] == localUser;
        } else if (c.kind == Command::Stop) {
            // A stop removes that ID's entry from the talking list, so each stop in the demo must
            // follow a talk by the same ID.
            talking.erase(std::find(talking.begin(), talking.end(), c.numbers[0]));
            // A transmission counts as short when it lasts under one second from talk to stop; for
            // example, a talk at 12.0 s stopped at 12.6 s.
            shortOne |= line.at - startedAt[c.numbers[0]] < std::chrono::seconds(1);
        } else if (c.kind == Command::Join) {
            joinedLater |= line.at > std::chrono::seconds(0);
        } else if (c.kind == Command::Leave) {
            left = true;
        }
        // Measured after every line, so two talks before any stop already count as overlap.
        mostAtOnce = std::max(mostAtOnce, talking.size());
    }
    EXPECT_TRUE(talking.empty()) << "every transmission ends";
    EXPECT_GE(mostAtOnce, 2u) << "overlapping transmissions";
    EXPECT_GE(speakersSeen.size(), 4u) << "several callsigns";
    EXPECT_TRUE(shortOne);
    EXPECT_TRUE(localTalked);
    EXPECT_TRUE(joinedLater);
    EXPECT_TRUE(left);
}
