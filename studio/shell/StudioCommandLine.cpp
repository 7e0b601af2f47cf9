#include "studio/shell/StudioCommandLine.h"

#include <filesystem>

#include "studio/shell/base/Text.h"
#include "studio/shell/base/TextEncoding.h"

namespace studio {

bool isStudioLink(std::string_view argument) {
    constexpr std::string_view kScheme = "brivel-studio:";
    return argument.size() >= kScheme.size() && toLower(std::string(argument.substr(0, kScheme.size()))) == kScheme;
}

StudioCommandLine parseStudioCommandLine(const std::vector<std::string>& args) {
    StudioCommandLine result;
    for (std::size_t index = 1; index < args.size(); ++index) {
        const std::string argument = narrow(args[index]);
        if (isStudioLink(argument)) result.link = argument;
        if (u8path(argument).extension() == ".bvpk") result.projects.push_back(argument);
    }
    return result;
}

}  // namespace studio
