#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tsremote {

// One command of the simulated client, checked and ready to run.
struct Command {
    enum Kind {
        Connect,    // texts: address, server name
        Disconnect, //
        Self,       // numbers: id; texts: nickname
        Join,       // numbers: id, channel, channel privileges, player privileges, flags;
                    // texts: nickname
        Leave,      // numbers: id
        Talk,       // numbers: id
        Stop,       // numbers: id
        Crowd,      // numbers: n
        Version,    // numbers: major, minor, release, build
        Server,     // texts: platform, welcome
        Fail,       // numbers: code; texts: function or ClientQuery command, error text
        Stall,      // numbers: milliseconds
        Quit,
        // Only in the Remote Apps dialect:
        Tab,    // the microphone moves to a new server tab
        Revoke, // the user removes every app
    };
    Kind kind = Quit;
    std::vector<int32_t> numbers;
    std::vector<std::string> texts;
};

// Who reads the commands: ts5-client-sim also knows those about its apps and server tabs.
enum class Dialect { TeamSpeak2, RemoteApps };

// Splits a line at blanks; "double quotes" keep blanks inside one word.
// Returns nothing when a quote is left open.
std::optional<std::vector<std::string>> splitWords(const std::string& line);

// Checks a command's words. On failure, error says what is wrong with them.
std::optional<Command> parseCommand(const std::vector<std::string>& words, std::string& error,
                                    Dialect dialect = Dialect::TeamSpeak2);

// Whether fail FUNCTION names a ClientQuery command rather than a library function.
bool isQueryCommand(const std::string& name);

} // namespace tsremote
