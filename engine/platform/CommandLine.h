#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace brivel {

// What the client was asked to do, parsed from its arguments (without the program's path).
struct CommandLine {
    enum Mode : int { None = 0, Run = 1, Join = 2, Version = 3, Diagnostics = 4 };

    int mode = None;
    std::int64_t gameId = 0;
    std::string jobId;
    bool debug = false;
    std::string ticket;
    std::string configPath;
    std::string packagePath;
    std::string serverTicket;
    // BRIVEL_AUTH_TICKET was set but too long to be a ticket, so it was not taken.
    bool authTicketIgnored = false;

    // Longest tickets taken: an auth ticket from the environment, and a server ticket.
    static constexpr std::size_t kMaxAuthTicketBytes = 4095;
    static constexpr std::size_t kMaxServerTicketBytes = 4096;

    // Applies every rule of combination; on false, error holds the first failing rule and the
    // result is not to be used.
    static bool parse(const std::vector<std::string>& args, CommandLine& result, std::string& error);

    // Fills the tickets the command line left empty from BRIVEL_AUTH_TICKET (1 to 4095 bytes;
    // a longer one is not taken and sets authTicketIgnored) and, in Run mode,
    // BRIVEL_SERVER_TICKET, so that launchers need not put secrets in the argument list. getEnv
    // returns null for an unset variable. On false (a server ticket over 4096 bytes), error says
    // why.
    static bool applyEnvironment(CommandLine& result, const std::function<const char*(const char*)>& getEnv,
                                 std::string& error);

    // The usage text, seven lines each ended by a line feed.
    static std::string usage();
};

}  // namespace brivel
