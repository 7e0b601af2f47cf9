#pragma once
// The checks a project must pass before it is published or exported.

#include <string>

#include "studio/shell/base/PackageFiles.h"

namespace brivel {
class Instance;
}

namespace studio {

struct Project;
struct ValidationReport;

// Static checks that keep no state and talk to no server. UI thread (run reads the project).
class Validator {
public:
    Validator() = delete;

    // Empties `report`, then checks the game settings, assembles and builds the package a save
    // would write (kept in the report with its SHA-512), loads its place into a fresh data model
    // and checks every script's syntax and placement, every content id and the presence of a
    // SpawnLocation. True when no issue is an error. A failure to assemble, build or load the
    // place is an error that ends the run. Assembling changes the project as a save does (ids for
    // new instances, pruned terrain chunk files, the data model's name).
    static bool run(Project& project, ValidationReport& report);

    // True when the content id is acceptable for a package with these files (an empty id is).
    // Otherwise false with the reason in `problem`; `isError` (set true on entry) is false only
    // for an engine asset missing from this build's "assets" folder, which is a warning.
    static bool checkContentId(const std::string& id, const PackageFiles& files, std::string& problem, bool& isError);

    // Empty when the instance is no script, is a ModuleScript or will run where it is; "disabled"
    // for a disabled script; otherwise the sentence saying where scripts of its kind run.
    static std::string scriptRunNote(const brivel::Instance& instance);
};

// True when `start` or one of its ancestors has the class `className` and that class is a
// service. False for a null start.
bool under(const brivel::Instance* start, const char* className);

}  // namespace studio
