#include "studio/shell/base/OutputLog.h"

#include <ctime>

#include "core/Log.h"
#include "studio/shell/base/ScriptLocation.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

std::string localTimeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

bool isStudioCategory(const std::string& category) {
    return category == "Play" || category == "Studio" || category == "Brivel" || category == "Publish" ||
           category == "Validate";
}

}  // namespace

OutputLog& OutputLog::get() {
    static OutputLog log;
    return log;
}

void OutputLog::add(OutputLevel level, const std::string& category, const std::string& text) {
    OutputEntry entry;
    entry.level = level;
    entry.time = localTimeOfDay();
    entry.category = category;
    if (text.size() > kMaxTextBytes) entry.text = cutUtf8(text, kMaxTextBytes) + kCutMarker;
    else entry.text = text;
    ScriptLocation location = findScriptLocation(entry.text);
    entry.scriptPath = std::move(location.scriptPath);
    entry.line = location.line;

    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(std::move(entry));
    while (entries.size() > kMaxEntries) entries.pop_front();
    ++revision;
}

void OutputLog::info(const std::string& text) { add(OutputLevel::Info, "Studio", text); }

void OutputLog::error(const std::string& text) { add(OutputLevel::Error, "Studio", text); }

void OutputLog::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    entries.clear();
    ++revision;
}

std::vector<std::string> OutputLog::recentScriptErrors(std::uint64_t count) {
    std::vector<std::string> texts;
    std::lock_guard<std::mutex> lock(mutex);
    const std::size_t first = count >= entries.size() ? 0 : entries.size() - static_cast<std::size_t>(count);
    for (std::size_t index = first; index < entries.size(); ++index) {
        const OutputEntry& entry = entries[index];
        if (entry.level != OutputLevel::Error || entry.scriptPath.empty() || isStudioCategory(entry.category)) continue;
        texts.push_back(entry.text);
    }
    return texts;
}

OutputLevel OutputLog::levelOf(brivel::LogLevel level) {
    switch (level) {
    case brivel::LogLevel::Output: return OutputLevel::Print;
    case brivel::LogLevel::Warn: return OutputLevel::Warning;
    case brivel::LogLevel::Error: return OutputLevel::Error;
    default: return OutputLevel::Info;
    }
}

}  // namespace studio
