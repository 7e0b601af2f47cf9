#pragma once
// The package a project was last saved to or opened from, and which of the project's files it
// still holds byte for byte: a recovery copy names those files by their digest instead of writing
// them again, so what an end at once writes does not grow with the assets that did not change.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace studio {

// One file as the package holds it.
struct SavedFile {
    std::uint64_t size = 0;
    std::string sha512;  // of its bytes: 128 lower-case hexadecimal digits
};

// Kept by the opener, the save and the restore of a recovery copy; every change of the project's
// files forgets the files it changed (Project::filesChanged). Plain data: reading it takes no lock
// and computes no digest.
struct SavedPackage {
    std::filesystem::path file;              // as the project's path named it then; empty: none
    std::map<std::string, SavedFile> files;  // by package path: the project's files it holds as they are
    std::uint64_t filesRevision = 0;         // the project's filesRevision these stand for
};

// `saved` stops standing for the file at `path`, or for every file under it when it ends in "/".
void forgetSavedFiles(SavedPackage& saved, std::string_view path);

}  // namespace studio
