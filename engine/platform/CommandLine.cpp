#include "platform/CommandLine.h"

#include <cstring>

#include "platform/Ids.h"

namespace brivel {
namespace {

constexpr std::size_t kMaxServerTicket = CommandLine::kMaxServerTicketBytes;
constexpr std::size_t kMaxEnvTicket = CommandLine::kMaxAuthTicketBytes;

bool validServerTicket(const std::string& ticket) {
    return !ticket.empty() && ticket.size() <= kMaxServerTicket;
}

}  // namespace

bool CommandLine::parse(const std::vector<std::string>& args, CommandLine& result, std::string& error) {
    result = CommandLine{};
    const std::string exclusive = "--run, --join and --version are mutually exclusive";
    bool packageGiven = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The value of an option is the next argument unless that is another long option.
        auto takeValue = [&](std::string& value) {
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
                error = arg + " requires a value";
                return false;
            }
            value = args[++i];
            return true;
        };

        if (arg == "--run") {
            if (result.mode == Join || result.mode == Version) {
                error = exclusive;
                return false;
            }
            std::string value;
            if (!takeValue(value)) return false;
            if (!parseGameId(value, result.gameId)) {
                error = "Invalid game id '" + value + "' (expected a positive integer)";
                return false;
            }
            result.mode = Run;
        } else if (arg == "--join") {
            if (result.mode == Run || result.mode == Version) {
                error = exclusive;
                return false;
            }
            if (!takeValue(result.jobId)) return false;
            if (!isValidJobId(result.jobId)) {
                error = "Invalid job id '" + result.jobId + "' (expected 8 to 64 letters, digits or dashes)";
                return false;
            }
            result.mode = Join;
        } else if (arg == "--version" || arg == "-v") {
            if (result.mode == Run || result.mode == Join) {
                error = exclusive;
                return false;
            }
            result.mode = Version;
        } else if (arg == "--debug") {
            result.debug = true;
        } else if (arg == "--ticket") {
            if (!takeValue(result.ticket)) return false;
        } else if (arg == "--config") {
            if (!takeValue(result.configPath)) return false;
        } else if (arg == "--package") {
            if (!takeValue(result.packagePath)) return false;
            packageGiven = true;
        } else if (arg == "--server-ticket") {
            if (!takeValue(result.serverTicket)) return false;
            if (!validServerTicket(result.serverTicket)) {
                error = "Invalid server ticket";
                return false;
            }
        } else {
            error = "Unknown argument '" + arg + "'";
            return false;
        }
    }

    if (result.mode == None) {
        if (!result.debug) {
            error = "Nothing to do";
            return false;
        }
        result.mode = Diagnostics;
    }
    if (!result.serverTicket.empty() && result.mode != Run) {
        error = "--server-ticket is only available together with --run";
        return false;
    }
    if (packageGiven && !(result.mode == Run && result.debug)) {
        error = "--package is only available together with --debug --run";
        return false;
    }
    return true;
}

bool CommandLine::applyEnvironment(CommandLine& result, const std::function<const char*(const char*)>& getEnv,
                                   std::string& error) {
    if (result.ticket.empty()) {
        if (const char* value = getEnv("BRIVEL_AUTH_TICKET")) {
            const std::size_t length = std::strlen(value);
            if (length >= 1 && length <= kMaxEnvTicket) result.ticket = value;
            result.authTicketIgnored = length > kMaxEnvTicket;
        }
    }
    // A server ticket left in the environment means nothing outside Run mode.
    if (result.serverTicket.empty() && result.mode == Run) {
        if (const char* value = getEnv("BRIVEL_SERVER_TICKET"); value && *value) {
            if (std::strlen(value) > kMaxServerTicket) {
                error = "Invalid server ticket in BRIVEL_SERVER_TICKET (longer than 4096 bytes)";
                return false;
            }
            result.serverTicket = value;
        }
    }
    return true;
}

std::string CommandLine::usage() {
    return "Usage:\n"
           "  BrivelClient --run GAMEID [--debug] [--ticket TICKET]\n"
           "  BrivelClient --join JOBID [--debug] [--ticket TICKET]\n"
           "  BrivelClient --run GAMEID --ticket TICKET --server-ticket SERVERTICKET   (temporary multiplayer)\n"
           "  BrivelClient --version\n"
           "  BrivelClient --debug                    (client self-diagnostics)\n"
           "  BrivelClient --debug --run GAMEID --package FILE.bvpk   (local signed package)\n"
           "  --config FILE with any of these but --version   (instead of config/client.json beside the program)\n";
}

}  // namespace brivel
